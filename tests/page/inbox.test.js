// The inbox on the page against the real inbox_list: the sidebar box, the Suggestions dialog for a recipe
// that is open and for one that is not, the item cards, re-reading on window focus, and outside text kept
// as text.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { STARTED } from './fixtures.js';
import { usePageHost } from './host.js';
import { loadPageScript, plain } from './script.js';

const openPage = usePageHost();

const ID = 'vmp_00112233445566778899aabb';
const OTHER = 'vmp_ffeeddccbbaa998877665544';

function suggestion(id, fields) {
  return { format: 'velmora.inbox-suggestion', version: 1, id, ...fields };
}

const density = (extra = {}) => ({ key: 'rho_p', value: 1750, unit: 'kg/m3', provenance: 'measured', ...extra });

function law(itemId, extra = {}) {
  return {
    item_id: itemId,
    kind: 'burn_rate_law',
    provenance: 'fitted',
    law: { a_mm_s: 5, n: 0.4, p_ref_Pa: 1e6, r2: 0.9951, valid_Pa: [1e6, 7e6], tests: ['t1', 't2'] },
    excluded: [{ test_id: 't3', code: 'nozzle_eroded', detail: 'throat grew 8 %' }],
    ...extra,
  };
}

function validation(itemId, rows) {
  return {
    item_id: itemId,
    kind: 'validation',
    provenance: 'fitted',
    method: 'M-LR',
    basis: { propellant: { id: ID }, law: { a_mm_s: 5, n: 0.4, p_ref_Pa: 1e6 } },
    tolerance_pc: 10,
    validated: false,
    worst_error_pc: -12.5,
    validation: Array.from({ length: rows }, (_, i) => ({
      test_id: `T${i + 1}`,
      predicted_peak_Pa: 5e6,
      measured_peak_Pa: 5.5e6,
      peak_error_pc: -9.1,
      pass: i !== 1,
    })),
  };
}

// A page whose inbox holds `files` (name -> object or text) before it starts.
async function open(t, files, options = {}) {
  const host = await openPage(t, { answer: STARTED, load: false, ...options });
  const inbox = path.join(host.home, 'Documents', 'Velmora', 'Inbox', 'Ombrel');
  fs.mkdirSync(inbox, { recursive: true });
  for (const [name, content] of Object.entries(files)) {
    fs.writeFileSync(path.join(inbox, name), typeof content === 'string' ? content : JSON.stringify(content));
  }
  await host.load();
  assert.equal(await host.startUpState(), 'done');
  await host.waitForCalls('inbox_list');
  return host;
}

const boxText = (page) => page.evaluate(() => ($('inbox-box').hidden ? null : $('inbox-text').textContent));

async function review(page) {
  await page.click('#inbox-review');
  await page.waitForSelector('#inbox-dialog[open]');
}

const lines = (page, selector) => page.$$eval(selector, (nodes) => nodes.map((node) => node.textContent));

test('the box counts what waits, by sender and propellant', async (t) => {
  const one = await open(t, {
    'a.json': suggestion('a', { from: { app: 'Brakel' }, propellant: { id: ID, name: 'X' }, values: [density()] }),
  });
  assert.equal(await boxText(one.page), 'Brakel suggests 1 value for X.');

  const many = await open(t, {
    'a.json': suggestion('a', { from: { app: 'Brakel' }, propellant: { id: ID, name: 'X' }, values: [density()] }),
    'b.json': suggestion('b', {
      version: 2,
      from: { app: 'Oskul' },
      propellant: { id: OTHER, name: 'Y' },
      items: [law('l1'), { item_id: 'v1', kind: 'value', ...density() }],
    }),
  });
  assert.equal(await boxText(many.page), 'Brakel and Oskul suggest 3 items for 2 propellants.');

  const nameless = await open(t, { 'a.json': suggestion('a', { propellant: {}, values: [density(), density({ key: 'cstar' })] }) });
  assert.equal(await boxText(nameless.page), 'Another app suggests 2 values for a propellant.');
});

test('unreadable files alone show no box, and the dialog lists them', async (t) => {
  const host = await open(t, { 'e.json': '', 'm.json': suggestion('M', { propellant: {}, values: [density()] }) });
  // The listing's answer reaches the page a moment after the call: the dialog shows what it holds.
  await host.page.waitForFunction(() => inboxState.unreadable.length === 2);
  assert.equal(await boxText(host.page), null);
  await host.page.evaluate(() => openInbox());
  assert.deepEqual(await lines(host.page, '#inbox-body > p'), [
    'Nothing is waiting.',
    "e.json could not be read and was left where it is: Not a suggestion: syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal at line 1 column 0",
    'm.json could not be read and was left where it is: The file is named m but carries the id M.',
  ]);
});

test('a suggestion for another recipe offers to open it or to decline it all', async (t) => {
  const host = await open(t, {
    'a.json': suggestion('a', { from: { app: 'Brakel' }, propellant: { id: ID, name: 'Kept' }, values: [density()] }),
    'b.json': suggestion('b', { from: { app: 'Brakel' }, propellant: { id: OTHER, name: 'Lost' }, values: [density()] }),
  });
  const saved = await host.command('save_my_propellant', {
    saved: '2026-12-01',
    recipe: {
      format: 'ombrel-recipe',
      version: 1,
      name: 'Kept',
      id: ID,
      revision: 2,
      items: [{ qor_id: null, name: 'AMMONIUM PERCHLORATE (AP)', grams: 80 }],
    },
  });
  assert.equal(saved.ok, true, saved.error);
  await host.page.evaluate(() => loadMyPropellants());
  await review(host.page);
  const buttons = (index) => lines(host.page, `.inbox-suggestion:nth-of-type(${index}) button`);
  assert.deepEqual(await buttons(1), ['Open Kept from My propellants', 'Decline them all']);
  assert.deepEqual(await buttons(2), ['Decline them all']);
  assert.equal(await host.page.locator('.inbox-table').count(), 0);
  await host.page.locator('.inbox-suggestion').nth(1).getByText('Decline them all').click();
  assert.deepEqual(
    plain(await host.page.evaluate(() => [...inboxChoice])),
    [['b/rho_p', 'decline']],
  );
  assert.match(await host.page.locator('.inbox-suggestion').nth(1).textContent(), /All will be declined when you press Done\./);
});

test('for the open recipe: values, the revision line, item cards and their choices', async (t) => {
  const host = await open(t, {
    'a.json': suggestion('a', {
      version: 2,
      from: { app: 'Oskul', version: '2.1' },
      created_utc: '2026-12-01T10:00:00Z',
      reason: 'Stand 3',
      propellant: { id: ID, name: 'Blue', revision: 3 },
      items: [
        { item_id: 'v1', kind: 'value', ...density({ citation: 'Lab report 7', note: 'three samples' }) },
        { item_id: 'v2', kind: 'value', ...density({ key: 'T_initial', value: 290, unit: 'K' }) },
        { item_id: 'v3', kind: 'value', ...density({ key: 'T_surface', value: 1450, unit: 'K' }) },
        law('l1'),
        law('l2', { provenance: 'measured' }),
        validation('val', 8),
        {
          item_id: 'cal',
          kind: 'erosive_calibration',
          provenance: 'synthetic',
          method: 'M-LR',
          params: { k: 1.5 },
          basis: { propellant: { id: ID }, law: { a_mm_s: 5, n: 0.4, p_ref_Pa: 1e6 } },
          calibration: { window: 'whole_burn', metric: 'log_pressure' },
        },
      ],
    }),
  });
  const { page } = host;
  await page.evaluate((id) => {
    recipeId = id;
    recipeRevision = 4;
    pinProperty('T_flame', { value: 1400, provenance: 'measured' });
  }, ID);
  await review(page);
  const head = await page.locator('.inbox-head').textContent();
  assert.match(head, /^For BlueFrom Oskul 2\.1, 2026-12-01: Stand 3Suggested against revision 3; this recipe is at revision 4\./);
  assert.deepEqual(await lines(page, '.inbox-table th'), ['Input', 'Now', 'Suggested', 'Source', '']);
  const rows = await lines(page, '.inbox-table tbody tr');
  assert.match(rows[0], /^Propellant densityrho_p—nothing yet1,750\.0 kg\/m3MeasuredLab report 7three samples/);
  assert.match(rows[1], /Can't be accepted: Grain temperature at firing belongs to a firing/);
  assert.equal(await page.locator('input[name="ib-a/v2"][value="accept"]').isDisabled(), true);
  assert.equal(await page.locator('input[name="ib-a/v2"][value="decline"]').isChecked(), true);
  assert.match(
    rows[2],
    /^Burning-surface temperatureT_surface—nothing yet1,450\.0 KMeasuredno citation givenCan't be accepted: 1450 K would be at or above this propellant's Flame temperature, 1,400\.0 K\. That cannot be\./,
  );
  assert.equal(await page.locator('input[name="ib-a/v3"][value="accept"]').isDisabled(), true);

  const cards = page.locator('.inbox-item');
  assert.match(await cards.nth(0).textContent(), /a 5\.000 mm\/s at 1\.00 MPa, n 0\.4000, r² 0\.9951, fitted from 1\.00 to 7\.00 MPa, from 2 firings\./);
  assert.match(await cards.nth(0).textContent(), /Left out: t3 \(nozzle_eroded: throat grew 8 %\)\./);
  const makeActive = cards.nth(0).locator('.inbox-active input');
  assert.equal(await makeActive.isDisabled(), true);
  await page.check('input[name="ib-a/l1"][value="accept"]');
  assert.equal(await cards.nth(0).locator('.inbox-active input').isDisabled(), false);
  assert.equal(await cards.nth(1).locator('.inbox-active').count(), 0, 'a refused law has no box');
  const validationLines = await cards.nth(2).locator('div.small').allTextContents();
  assert.equal(validationLines[0], 'Not validated at ±10% on 8 firings; worst peak error -12.5%, under-predicted, the unsafe direction.');
  assert.equal(validationLines.filter((line) => /^T\d: predicted/.test(line)).length, 6);
  assert.equal(validationLines[2], 'T2: predicted 5.00 MPa, measured 5.50 MPa (-9.1%) — outside tolerance');
  // No method registry was found: erosive items can only be declined.
  assert.match(await cards.nth(3).textContent(), /Can't be accepted: M-LR is not a method in the registry Brakel published here\./);

  await page.getByText('Accept all').click();
  assert.deepEqual(plain(await page.evaluate(() => Object.fromEntries(inboxChoice))), {
    'a/v1': 'accept',
    'a/v2': 'decline',
    'a/v3': 'decline',
    'a/l1': 'accept',
    'a/l2': 'decline',
    'a/val': 'decline',
    'a/cal': 'decline',
  });

  // A focus re-reads the inbox and keeps the choices.
  const before = host.callsOf('inbox_list').length;
  await page.evaluate(() => window.dispatchEvent(new Event('focus')));
  await host.waitForCalls('inbox_list', before + 1);
  assert.equal(await page.locator('input[name="ib-a/v1"][value="accept"]').isChecked(), true);
  if (process.env.OMBREL_SCREENSHOTS) {
    await page.screenshot({ path: path.join(process.env.OMBREL_SCREENSHOTS, 'inbox-dialog.png') });
  }
  await page.click('#inbox-later');
  assert.equal(await page.locator('#inbox-dialog[open]').count(), 0);
});

test('text from other programs stays text', async (t) => {
  const tag = '<img src=x onerror=alert(1)>';
  const host = await open(t, {
    'a.json': suggestion('a', {
      version: 2,
      from: { app: 'Brakel', version: tag },
      reason: tag,
      created_utc: tag,
      propellant: { id: ID, name: tag },
      items: [
        { item_id: 'v', kind: 'value', key: tag, value: 1, unit: tag, provenance: tag, citation: tag, note: tag },
        law('l', { provenance: 'fitted x', law: { label: tag, a_mm_s: 5, n: 0.4, p_ref_Pa: 1e6, tests: [tag] } }),
      ],
    }),
    'z.json': tag,
  });
  const { page } = host;
  const dialogs = [];
  page.on('dialog', (dialog) => {
    dialogs.push(dialog.message());
    dialog.dismiss();
  });
  await page.evaluate((id) => {
    recipeId = id;
  }, ID);
  await review(page);
  assert.equal(await page.locator('#inbox-body img').count(), 0);
  assert.ok((await page.locator('#inbox-body').textContent()).includes(`For ${tag}From Brakel ${tag}`));
  assert.equal(await page.locator('.inbox-item .prov.prov-other').textContent(), 'fitted x');
  assert.deepEqual(dialogs, []);
});

test('the box text and whether a law has moved', () => {
  const script = loadPageScript();
  const box = script('inboxBoxText');
  assert.equal(box([{ from: { app: 'Brakel' }, propellant: { name: 'X' }, values: [{}], items: [] }]), 'Brakel suggests 1 value for X.');
  assert.equal(
    box([
      { from: { app: 'Brakel' }, propellant: { name: 'X' }, values: [{}], items: [] },
      { from: { app: 'Brakel' }, propellant: { name: 'X' }, values: [], items: [{}] },
    ]),
    'Brakel suggests 2 items for X.',
  );

  const lawMoved = script('lawMoved');
  const basis = { a_mm_s: 5, n: 0.4, p_ref_Pa: 1e6 };
  const inForce = (aMmS, n) => script(`burnLaws = [{ id: 'k', a: a_from_si(${aMmS}, ${n}), n: ${n} }]; activeLawId = 'k'`);
  const cases = [
    [5 * 1.0005, 0.4, null],
    [5, 0.4 + 5e-5, null],
    [5.01, 0.4, 'a 5.000 mm/s at 1.00 MPa, n 0.400; the law in force here is now a 5.010 mm/s, n 0.400'],
  ];
  for (const [a, n, expected] of cases) {
    inForce(a, n);
    assert.equal(lawMoved(basis), expected, `a ${a}, n ${n}`);
  }
  script("burnLaws = []; activeLawId = 'live'");
  assert.equal(lawMoved(basis), 'a 5.000 mm/s at 1.00 MPa, n 0.400; this recipe has no burn-rate law in force now');
  assert.equal(lawMoved({ a_mm_s: 5, n: 0.4, p_ref_Pa: 0 }), null);
  assert.equal(lawMoved(undefined), null);
});
