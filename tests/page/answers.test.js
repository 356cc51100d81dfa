// Done in the Suggestions dialog against the real inbox_list and inbox_answer: each decided suggestion is
// answered to its sender before anything of it is applied, then its values, laws, constants and
// validations go into the open recipe; a failed answer stops there and can simply be repeated.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { STARTED } from './fixtures.js';
import { usePageHost } from './host.js';
import { plain } from './script.js';

const openPage = usePageHost();

const ID = 'vmp_00112233445566778899aabb';
const OTHER = 'vmp_ffeeddccbbaa998877665544';
const BATCH = 'vmb_0123456789abcdef01234567';
const METHODS = fileURLToPath(new URL('../fixtures/eb-methods.json', import.meta.url));

function suggestion(id, fields) {
  return { format: 'velmora.inbox-suggestion', version: 1, id, propellant: { id: ID, name: 'Blue' }, ...fields };
}

const value = (key, number, unit, extra = {}) => ({ key, value: number, unit, provenance: 'measured', ...extra });

function lawItem(itemId, aMmS, extra = {}) {
  return {
    item_id: itemId,
    kind: 'burn_rate_law',
    provenance: 'synthetic',
    law: { a_mm_s: aMmS, n: 0.4, p_ref_Pa: 1e6, tests: ['t1', 't2'], campaign: 'own' },
    campaign: { id: 'C7' },
    batches: [{ id: BATCH, revision: 2 }],
    ...extra,
  };
}

// Constants fitted against a law of 5 mm/s at 1 MPa, n 0.4: the law the recipe has in force at first.
const BASIS = { propellant: { id: ID }, law: { a_mm_s: 5, n: 0.4, p_ref_Pa: 1e6 } };

function calibrationItem(itemId, method, extra = {}) {
  return {
    item_id: itemId,
    kind: 'erosive_calibration',
    provenance: 'fitted',
    method,
    method_version: '2',
    params: { k: 1.5 },
    settings: { k: 9, form: 'port' },
    basis: BASIS,
    calibration: { fitted: ['k'], test_ids: [11, 12, 13], exhausted: true, window: 'whole_burn', metric: 'log_pressure' },
    ...extra,
  };
}

function validationItem(itemId, params, tests) {
  return {
    item_id: itemId,
    kind: 'validation',
    provenance: 'fitted',
    method: 'M-MA',
    basis: BASIS,
    params,
    window: 'whole_burn',
    tolerance_pc: 10,
    validated: true,
    validation: tests.map((test) => ({ test_id: test, predicted_peak_Pa: 5.1e6, measured_peak_Pa: 5e6, pass: true })),
  };
}

// A page with `files` in its inbox (and the fixture method registry when `methods` is set), the recipe
// ID open at revision 4.
async function open(t, files, { methods = false } = {}) {
  const host = await openPage(t, { answer: STARTED, load: false });
  const velmora = path.join(host.home, 'Documents', 'Velmora');
  const inbox = path.join(velmora, 'Inbox', 'Ombrel');
  fs.mkdirSync(inbox, { recursive: true });
  for (const [name, content] of Object.entries(files)) fs.writeFileSync(path.join(inbox, name), JSON.stringify(content));
  if (methods) fs.copyFileSync(METHODS, path.join(velmora, 'eb-methods.json'));
  await host.load();
  assert.equal(await host.startUpState(), 'done');
  await host.waitForCalls('inbox_list');
  await host.page.evaluate(async (id) => {
    await loadRegistry();
    recipeId = id;
    recipeRevision = 4;
    await checkInbox();
  }, ID);
  host.velmora = velmora;
  return host;
}

async function review(page) {
  await page.click('#inbox-review');
  await page.waitForSelector('#inbox-dialog[open]');
}

// Presses Done and waits until it has finished.
async function done(page) {
  await page.click('#inbox-done');
  await page.waitForFunction(() => !inboxAnswering);
}

const readJson = (file) => JSON.parse(fs.readFileSync(file, 'utf8'));
const listed = (page) => page.evaluate(() => inboxState.suggestions.map((s) => s.id));

test('each reply goes to its sender before anything is applied, and the suggestion moves to done', async (t) => {
  const host = await open(t, {
    'a.json': suggestion('a', {
      from: { app: 'Brakel', version: '1.2' },
      propellant: { id: ID, name: 'Blue', revision: 4 },
      values: [value('rho_p', 1750, 'kg/m3'), value('T_surface', 850, 'K', { citation: 'Lab report 7', note: 'two runs' })],
    }),
    'b.json': suggestion('b', { from: { app: '' }, values: [value('cstar', 1500, 'm/s')] }),
    'c.json': suggestion('c', {
      version: 2,
      from: { app: 'Oskul' },
      items: [lawItem('law', 5), { item_id: 'v', kind: 'value', ...value('k_solid', 0.4, 'W/(m K)') }],
    }),
  });
  const { page } = host;
  await page.evaluate(() => pinProperty('rho_p', { value: 1700, provenance: 'literature', source: { ref: 'Handbook' } }));
  const pinnedBefore = [];
  host.intercept('inbox_answer', async (args, forward) => {
    pinnedBefore.push(await page.evaluate(() => [pinned.rho_p?.value, burnLaws.length]));
    return forward();
  });

  await review(page);
  for (const index of [0, 2]) await page.locator('.inbox-suggestion').nth(index).getByText('Accept all').click();
  await page.locator('.inbox-suggestion').nth(1).getByText('Decline all').click();
  await done(page);

  assert.deepEqual(pinnedBefore, [
    [1700, 0],
    [1750, 0],
    [1750, 0],
  ]);
  const brakel = path.join(host.velmora, 'Inbox', 'Brakel');
  const reply = readJson(path.join(brakel, 'a.json'));
  assert.equal(reply.version, 1);
  assert.equal(reply.items, undefined);
  assert.deepEqual(reply.accepted, [{ key: 'rho_p' }, { key: 'T_surface' }]);
  assert.deepEqual(reply.propellant, { id: ID, revision_seen: 4 });
  // The nameless sender is answered as Brakel.
  assert.deepEqual(readJson(path.join(brakel, 'b.json')).declined, [{ code: 'user_declined', key: 'cstar', reason: '' }]);
  const oskul = readJson(path.join(host.velmora, 'Inbox', 'Oskul', 'c.json'));
  assert.deepEqual(oskul.items, [
    { item_id: 'law', outcome: 'accepted' },
    { item_id: 'v', outcome: 'accepted' },
  ]);
  const inbox = path.join(host.velmora, 'Inbox', 'Ombrel');
  assert.deepEqual(fs.readdirSync(path.join(inbox, 'done')).sort(), ['a.json', 'b.json', 'c.json']);
  assert.deepEqual(fs.readdirSync(inbox), ['done']);

  const recipe = plain(
    await page.evaluate(() => ({
      rho: pinned.rho_p,
      history: pinHistory.rho_p.map((entry) => [entry.value, entry.source.ref]),
      surface: pinned.T_surface.source,
      conductivity: pinned.k_solid.source.ref,
    })),
  );
  assert.equal(recipe.rho.value, 1750);
  assert.equal(recipe.rho.provenance, 'measured');
  assert.deepEqual(recipe.rho.source, { kind: 'test', ref: 'suggested by Brakel 1.2', note: '' });
  assert.deepEqual(recipe.history, [[1700, 'Handbook']]);
  assert.deepEqual(recipe.surface, { kind: 'test', ref: 'Lab report 7 (suggested by Brakel 1.2)', note: 'two runs' });
  assert.equal(recipe.conductivity, 'suggested by Oskul');
  assert.equal(await page.locator('#inbox-dialog[open]').count(), 0);
  assert.equal(
    await page.locator('#status').textContent(),
    "Accepted 4 items. Save the recipe, then add it to Brakel's library on the Export page to send them.",
  );
  assert.equal(await page.evaluate(() => $('inbox-box').hidden), true);
});

test('laws join the list, constants replace their set, validations join the record by constants', async (t) => {
  const host = await open(
    t,
    {
      'a.json': suggestion('a', {
        version: 2,
        from: { app: 'Brakel', version: '3.0' },
        items: [calibrationItem('cal', 'M-LR'), validationItem('same', { x: 1 }, ['N1', 'N2']), validationItem('new', { x: 3 }, ['N3'])],
      }),
      'b.json': suggestion('b', { version: 2, from: { app: 'Oskul' }, items: [lawItem('kept', 6), lawItem('inforce', 7)] }),
      // Acceptable while the first law is in force, refused once b has put another in force.
      'c.json': suggestion('c', { version: 2, from: { app: 'Brakel' }, items: [calibrationItem('late', 'M-KG')] }),
    },
    { methods: true },
  );
  const { page } = host;
  await page.evaluate(() => {
    loadLaws([{ id: 'base', label: 'Base', a: a_from_si(5, 0.4), n: 0.4 }], 'base');
    loadSets({
      'M-LR': { params: { k: 1 }, provenance: 'literature', validation: [{ test_id: 'old', params_used: { k: 1 } }] },
      'M-MA': {
        params: { x: 1 },
        provenance: 'literature',
        validation: [
          { test_id: 'A', params_used: { x: 1 } },
          { test_id: 'B', params_used: { x: 2 } },
        ],
      },
    });
  });
  await review(page);
  for (const index of [0, 1, 2]) await page.locator('.inbox-suggestion').nth(index).getByText('Accept all').click();
  await page.locator('.inbox-item', { hasText: 'a 7.000 mm/s' }).locator('.inbox-active input').check();
  await done(page);

  const state = plain(
    await page.evaluate(() => ({
      laws: burnLaws.map((law) => [law.id === activeLawId, law.provenance, law.source.ref, law.suggested_by, law.batches]),
      lr: erosiveSets['M-LR'],
      ma: erosiveSets['M-MA'].validation.map((row) => [row.test_id, row.params_used, row.validated, row.provenance]),
      kg: erosiveSets['M-KG'] ?? null,
    })),
  );
  const batches = [{ id: 'vmb_0123456789abcdef01234567', revision: 2 }];
  assert.deepEqual(state.laws, [
    [false, 'literature', '', null, null],
    [false, 'synthetic', 'Oskul, campaign C7', 'Oskul', batches],
    [true, 'synthetic', 'Oskul, campaign C7', 'Oskul', batches],
  ]);
  assert.deepEqual(state.lr.params, { k: 1.5, form: 'port' });
  assert.equal(state.lr.provenance, 'fitted');
  assert.deepEqual(state.lr.source, {
    kind: 'test',
    ref: 'Brakel 3.0 calibration of 3 firings',
    note: 'The search ran out before settling.',
  });
  assert.deepEqual(state.lr.tests, ['11', '12', '13']);
  assert.equal(state.lr.calibration.method_version, '2');
  assert.deepEqual(state.lr.calibration.basis, BASIS);
  assert.equal(state.lr.validation, undefined, 'the validations of the replaced constants go with them');
  assert.deepEqual(state.ma, [
    ['B', { x: 2 }, null, null],
    ['N1', { x: 1 }, true, 'fitted'],
    ['N2', { x: 1 }, true, 'fitted'],
    ['N3', { x: 3 }, true, 'fitted'],
  ]);
  assert.equal(state.kg, null);
  const late = readJson(path.join(host.velmora, 'Inbox', 'Brakel', 'c.json'));
  assert.equal(late.items[0].code, 'base_law_changed');
  assert.match(late.items[0].message, /^They were fitted against a 5\.000 mm\/s at 1\.00 MPa, n 0\.400; the law in force here is now a 7\.000/);
  assert.equal(
    await page.locator('#status').textContent(),
    "Accepted 5 items. Save the recipe, then add it to Brakel's library on the Export page to send them.",
  );
});

test('a suggested law is taken with a null left-out firing and a stand of its own; one the law list refuses is declined in the reply', async (t) => {
  const law = (extra) => ({ a_mm_s: 6, n: 0.4, p_ref_Pa: 1e6, tests: ['t1', 't2'], ...extra });
  const host = await open(t, {
    'n.json': suggestion('n', {
      version: 2,
      from: { app: 'Oskul' },
      items: [
        lawItem('nulls', 6, { law: law({ source: { kind: 'test_stand', ref: 'Stand 3' } }), excluded: [null, { test_id: 't3', code: 'spike' }] }),
        lawItem('cold', 7, { law: law({ a_mm_s: 7, T_conditioning_K: 0 }) }),
      ],
    }),
  });
  const { page } = host;
  await review(page);
  const refused = "That law cannot be kept: its grain temperature is 0 K, which is not above absolute zero.";
  assert.match(await page.locator('.inbox-item').nth(1).textContent(), new RegExp(`Can't be accepted: ${refused}`));
  await page.getByText('Accept all').click();
  await done(page);

  assert.equal(await page.evaluate(() => $('inbox-error').hidden), true);
  const reply = readJson(path.join(host.velmora, 'Inbox', 'Oskul', 'n.json'));
  assert.deepEqual(reply.items, [
    { item_id: 'nulls', outcome: 'accepted' },
    { code: 'outside_physical', item_id: 'cold', message: refused, outcome: 'declined' },
  ]);
  const laws = plain(await page.evaluate(() => burnLaws.map((one) => [one.source, one.excluded])));
  assert.deepEqual(laws, [[{ kind: 'test', ref: 'Stand 3, campaign C7', note: '' }, [{ test: 't3', reason: 'spike', detail: '' }]]]);
  assert.deepEqual(fs.readdirSync(path.join(host.velmora, 'Inbox', 'Ombrel', 'done')), ['n.json']);
});

test('a failed answer stops Done, and Done again answers it without applying the first twice', async (t) => {
  const files = {};
  for (const [id, number] of [
    ['a', 1710],
    ['b', 1720],
    ['c', 1730],
  ]) {
    files[`${id}.json`] = suggestion(id, { from: { app: 'Brakel' }, values: [value('rho_p', number, 'kg/m3')] });
  }
  const host = await open(t, files);
  const { page } = host;
  let failures = 1;
  host.intercept('inbox_answer', async (args, forward) => {
    if (args.answer.id === 'b' && failures-- > 0) return { ok: false, error: 'Could not write b.json: disk full' };
    return forward();
  });
  await page.evaluate(() => setStatus('Solved.'));
  await review(page);
  for (const index of [0, 1, 2]) await page.locator('.inbox-suggestion').nth(index).getByText('Accept all').click();
  await done(page);

  assert.equal(await page.locator('#inbox-error').textContent(), 'Could not write b.json: disk full');
  assert.equal(await page.locator('#inbox-dialog[open]').count(), 1);
  assert.deepEqual(
    host.callsOf('inbox_answer').map((call) => call.args.answer.id),
    ['a', 'b'],
  );
  assert.deepEqual(await listed(page), ['b', 'c']);
  assert.equal(await page.evaluate(() => pinned.rho_p.value), 1710);
  assert.equal(await page.locator('#status').textContent(), 'Solved.');

  await done(page);
  assert.deepEqual(await listed(page), []);
  assert.deepEqual(
    plain(await page.evaluate(() => [pinned.rho_p.value, pinHistory.rho_p.map((entry) => entry.value)])),
    [1730, [1710, 1720]],
  );
  assert.match(await page.locator('#status').textContent(), /^Accepted 2 values\./);
});

test('what is not for the open recipe, or cannot be answered, is declined or stays', async (t) => {
  const foo = await open(t, {
    'f.json': suggestion('f', { from: { app: 'Foo' }, values: [value('rho_p', 1750, 'kg/m3')] }),
  });
  await review(foo.page);
  await foo.page.getByText('Accept all').click();
  await done(foo.page);
  assert.equal(await foo.page.locator('#inbox-error').textContent(), 'Ombrel does not reply to "Foo".');
  assert.equal(await foo.page.evaluate(() => pinned.rho_p ?? null), null);
  assert.deepEqual(await listed(foo.page), ['f']);

  const host = await open(t, {
    'a.json': suggestion('a', { from: { app: 'Brakel' }, values: [value('rho_p', 1750, 'kg/m3')] }),
    'b.json': suggestion('b', { from: { app: 'Brakel' }, values: [value('cstar', 1500, 'm/s')] }),
    'c.json': suggestion('c', { from: { app: 'Brakel' }, values: [value('cstar', 1500, 'm/s')] }),
  });
  const { page } = host;
  await review(page);
  await page.locator('.inbox-suggestion').nth(0).getByText('Accept all').click();
  await page.evaluate(
    (other) => loadRecipe({ format: 'ombrel-recipe', version: 1, name: 'Other', id: other, revision: 9, items: [] }),
    OTHER,
  );
  await done(page);
  const reply = readJson(path.join(host.velmora, 'Inbox', 'Brakel', 'a.json'));
  assert.deepEqual(reply.declined, [{ code: 'user_declined', key: 'rho_p', reason: '' }]);
  assert.equal(reply.propellant.revision_seen, 0);
  assert.equal(await page.evaluate(() => pinned.rho_p ?? null), null);
  assert.equal(
    await page.locator('#status').textContent(),
    'Replied. 2 suggestions are still in the inbox, for later: a suggestion is answered once every value in it is ' +
      'accepted or declined.',
  );
  assert.deepEqual(await listed(page), ['b', 'c']);
});
