// Burn-rate laws and the points measured elsewhere: the pure reading and writing of laws in node, then
// the card and the manual points box in the browser against the real fit_burn_points.
import assert from 'node:assert/strict';
import path from 'node:path';
import { test } from 'node:test';
import { startedExcept } from './fixtures.js';
import { usePageHost } from './host.js';
import { assertPicture, pictureFolder } from './pictures.js';
import { loadPageScript, plain } from './script.js';

const script = loadPageScript();
const openPage = usePageHost();
const STARTUP = startedExcept('list_ingredients', 'list_propellants');

test('loadLaws keeps laws with a finite a and n and cleans every field', () => {
  script(`loadLaws([
    {id: 'law_a', label: 'Paper', a: '0.03', n: 0.4, provenance: 'guess', valid_psi: [500], r2: 'x', tests: ['T1', 2]},
    {id: 'law_b', a: null, n: 0.4},
    {label: 'no exponent', a: 0.02},
    {id: 'law_c', a: 0.01, n: 0.5, valid_psi: [500, 1500], provenance: 'measured', source: 'text', suggested_by: 'Oskul',
     batches: [{id: 'vmb_1', revision: '3'}, {revision: 2}], excluded: [{test: 'T4', reason: 'erosive'}]},
    'not a law',
  ], 'law_gone')`);
  const laws = plain(script('burnLaws'));
  assert.deepEqual(laws.map((law) => law.id), ['law_a', 'law_c']);
  assert.equal(laws[0].a, 0.03);
  assert.equal(laws[0].provenance, 'literature');
  assert.equal(laws[0].valid_psi, null);
  assert.equal(laws[0].r2, null);
  assert.deepEqual(laws[0].tests, ['T1', '2']);
  assert.deepEqual(laws[1].valid_psi, [500, 1500]);
  assert.deepEqual(laws[1].source, { kind: 'citation', ref: '', note: '' });
  assert.deepEqual(laws[1].batches, [{ id: 'vmb_1', revision: 3 }]);
  assert.deepEqual(laws[1].excluded, [{ test: 'T4', reason: 'erosive', detail: '' }]);
  assert.equal(laws[1].suggested_by, 'Oskul');
  assert.equal(script('activeLawId'), 'live');
  script(`loadLaws([{id: 'law_c', a: 0.01, n: 0.5}], 'law_c')`);
  assert.equal(script('activeLawId'), 'law_c');
  script('loadLaws({}, "law_c")');
  assert.deepEqual(plain(script('burnLaws')), []);
});

test('lawDocuments carry a in mm/s at 1 MPa, and a kept law without R² reads as 1 in activeFit', () => {
  script(`loadLaws([{id: 'law_x', label: '', a: 0.0052751, n: 0.58496, r2: null, valid_psi: [500, 1000], tests: ['A']}],
                   'law_x')`);
  const [document] = plain(script('lawDocuments()'));
  assert.ok(Math.abs(document.a_mm_s - 2.4629) < 1e-4, String(document.a_mm_s));
  assert.equal(document.p_ref_Pa, 1000000);
  assert.equal(document.label, 'Burn rate law');
  assert.deepEqual(document.valid_Pa, [500 * 6894.757293168, 1000 * 6894.757293168]);
  assert.equal('r2' in document, false);
  assert.equal(document.active, true);
  const fit = plain(script('activeFit()'));
  assert.equal(fit.r_squared, 1);
  assert.equal(fit.tests_used, 0);
  assert.ok(Math.abs(script('a_from_si(a_to_si(0.0052751, 0.58496), 0.58496)') - 0.0052751) < 1e-15);
});

async function open(t, options = {}) {
  const host = await openPage(t, { answer: STARTUP, ...options });
  assert.equal(await host.startUpState(), 'done');
  await host.page.click('button.nav[data-view="burn"]');
  return host;
}

async function addFiring(page, values) {
  await page.click('#burn-add');
  const row = page.locator('#burn-table tbody tr').last();
  for (const [key, value] of Object.entries(values)) await row.locator(`input[data-key="${key}"]`).fill(String(value));
}

async function threeFirings(page) {
  await addFiring(page, { od: 1.5, core: 0.5, length: 3, count: 2, time: 2.1, pressure: 620 });
  await addFiring(page, { time: 1.7, pressure: 910 });
  await addFiring(page, { time: 1.45, pressure: 1240 });
  await page.waitForFunction(() => burn.fit?.tests_used === 3);
}

const lawRows = (page) =>
  page.$$eval('#laws-table tbody tr', (rows) =>
    rows.map((row) => ({
      live: row.classList.contains('live'),
      label: row.querySelector('[data-field="label"]').value,
      a: Number(row.querySelector('[data-field="a"]').value),
      n: Number(row.querySelector('[data-field="n"]').value),
      active: row.querySelector('input[type="radio"]').checked,
    })),
  );

test('saved fits stay put while the live law follows the firings, and the law in force survives', async (t) => {
  const host = await open(t);
  const { page } = host;
  assert.equal(await page.isHidden('#laws-table'), true);
  assert.equal(await page.isVisible('#law-import'), true);
  await threeFirings(page);
  assert.equal(await page.textContent('#law-note'),
    'The law fitted from the firings above is in use. It follows the firings as you change them.');
  await page.click('#law-save');
  const date = await page.evaluate(() => today());
  let rows = await lawRows(page);
  assert.equal(rows.length, 2);
  assert.equal(rows[1].label, `Fit of 3 firings, ${date}`);
  assert.deepEqual([rows[1].a, rows[1].n], [rows[0].a, rows[0].n]);
  assert.deepEqual(rows.map((row) => row.active), [true, false]);

  await page.locator('#burn-table tbody tr').first().locator('input[data-key="pressure"]').fill('700');
  await page.waitForFunction((n) => Number(document.querySelector('#laws-table tbody tr [data-field="n"]').value) !== n, rows[0].n);
  const changed = await lawRows(page);
  assert.notEqual(changed[0].n, rows[0].n);
  assert.deepEqual([changed[1].a, changed[1].n], [rows[1].a, rows[1].n]);

  // A kept law in force: the note names it, and it outlives every firing.
  await page.locator('#laws-table tbody tr').nth(1).locator('input[type="radio"]').check();
  assert.equal(await page.textContent('#law-note'),
    `Fit of 3 firings, ${date} is in use, so the Kn card, the exports and the data sheet all use it instead of the fit above.`);
  for (let i = 0; i < 3; i++) {
    await page.locator('#burn-table tbody tr').first().getByRole('button', { name: 'Remove this firing' }).click();
  }
  await page.waitForFunction(() => burn.fit === null && burn.rows.length === 0);
  rows = await lawRows(page);
  assert.deepEqual(rows.map((row) => [row.live, row.active]), [[false, true]]);
  assert.equal(await page.isVisible('#kn-card'), true);
  assert.equal(await page.evaluate(() => activeFit().law.label), `Fit of 3 firings, ${date}`);

  // Deleting the law in force hands the role back to the live law.
  await threeFirings(page);
  await page.getByRole('button', { name: 'Remove this law' }).click();
  rows = await lawRows(page);
  assert.deepEqual(rows.map((row) => [row.live, row.active]), [[true, true]]);
  assert.deepEqual(host.pageErrors, []);
});

test('in SI a typed coefficient is held in in/s at psi, and the field keeps its text and focus', async (t) => {
  const host = await open(t);
  const { page } = host;
  await page.selectOption('#unit-system', 'si');
  await page.waitForFunction(() => burn.units === 'si');
  await page.click('#law-add');
  const row = page.locator('#laws-table tbody tr').first();
  await row.locator('[data-field="n"]').fill('0.585');
  await row.locator('[data-field="a"]').pressSequentially('2.4629');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.field), 'a');
  assert.equal(await row.locator('[data-field="a"]').inputValue(), '2.4629');
  const held = await page.evaluate(() => burnLaws[0].a);
  assert.ok(Math.abs(held - 0.0052741) < 1e-7, String(held));
  assert.equal(await page.textContent('#laws-head-a'), 'a (mm/s·MPa⁻ⁿ)');
  await page.selectOption('#unit-system', 'imperial');
  await page.waitForFunction(() => burn.units === 'imperial');
  assert.equal(await page.locator('#laws-table tbody tr').first().locator('[data-field="a"]').inputValue(),
    String(Number(held.toPrecision(6))));

  // A range is held only once both ends are given; clearing one removes it.
  await page.locator('#laws-table [data-field="from"]').fill('500');
  assert.equal(await page.evaluate(() => burnLaws[0].valid_psi), null);
  await page.locator('#laws-table [data-field="to"]').fill('1500');
  assert.deepEqual(await page.evaluate(() => burnLaws[0].valid_psi), [500, 1500]);
  await page.locator('#laws-table [data-field="from"]').fill('');
  assert.equal(await page.evaluate(() => burnLaws[0].valid_psi), null);
});

const manualRow = (page, i) => page.locator('#manual-points tbody tr').nth(i);
const result = (page) => page.textContent('#manual-points .manual-result');

test('manual points: fitted as typed, newest answer only, kept as a law not in force, converted with the units', async (t) => {
  const host = await open(t);
  const { page } = host;
  await page.evaluate(() => addLawByHand());
  await page.click('#law-points');
  assert.equal(await page.locator('#manual-points tbody tr').count(), 3);
  assert.equal(await result(page), 'Enter at least three points at different pressures.');

  await manualRow(page, 0).locator('[data-key="p"]').fill('1000');
  await manualRow(page, 0).locator('[data-key="r"]').fill('0.3');
  await manualRow(page, 1).locator('[data-key="p"]').fill('2000');
  await manualRow(page, 1).locator('[data-key="r"]').fill('0.4');
  assert.equal(await result(page), 'At least three points are needed.');
  await manualRow(page, 2).locator('[data-key="p"]').fill('4000');
  await manualRow(page, 2).locator('[data-key="r"]').fill('0');
  await page.waitForFunction(() => manualError !== '' && manualError !== 'At least three points are needed.');
  assert.equal(await result(page), 'Every point needs a pressure and a rate above zero.');
  assert.equal(host.callsOf('fit_burn_points').length, 1);

  await manualRow(page, 2).locator('[data-key="r"]').pressSequentially('.52');
  await page.waitForFunction(() => manualFit !== null);
  assert.equal(await page.evaluate(() => document.activeElement.dataset.key), 'r');
  const sent = host.callsOf('fit_burn_points').at(-1).args;
  assert.equal(sent.pRefPa, 1000000);
  assert.deepEqual(sent.points.map((point) => point.p_pa), [6894757.293168, 13789514.586336, 27579029.172672]);
  const fit = await page.evaluate(() => manualFit);
  assert.match(await result(page), /^a \d\.\d{4} mm\/s at 1 MPa, n 0\.\d{4} · R² \d\.\d{4} · valid 6\.895 to 27\.579 MPa/);

  // The box follows the page's units, and the fit does not move.
  const calls = host.callsOf('fit_burn_points').length;
  await page.selectOption('#unit-system', 'si');
  await page.waitForFunction(() => burn.units === 'si' && $('manual-points').querySelector('th').textContent === 'Pressure (MPa)');
  assert.equal(await manualRow(page, 0).locator('[data-key="p"]').inputValue(), '6.894757293');
  assert.equal(await manualRow(page, 0).locator('[data-key="r"]').inputValue(), '7.62');
  await host.waitForCalls('fit_burn_points', calls + 1, 30000);
  await page.waitForFunction(() => manualFit !== null);
  const converted = await page.evaluate(() => manualFit);
  assert.ok(Math.abs(converted.a_mm_s - fit.a_mm_s) < 1e-8 && Math.abs(converted.n - fit.n) < 1e-9);
  await page.selectOption('#unit-system', 'imperial');
  await page.waitForFunction(() => $('manual-points').querySelector('th').textContent === 'Pressure (psi)');

  // An answer that is overtaken by a newer request is never shown.
  let release;
  const held = new Promise((resolve) => (release = resolve));
  host.intercept('fit_burn_points', async (args, forward) => {
    if (args.points.length === 3 && args.points[2].test === 'slow') await held;
    if (args.points.length === 3 && args.points[2].test === 'fast') {
      return { ok: true, result: { ...(await forward()).result, r2: 0.93, pressure_span: 1.5, shortfalls: [
        { code: 'low_r2', got: 0.93, need: 0.95 }, { code: 'narrow_pressure_span', got: 1.5, need: 2 }] } };
    }
    return forward();
  });
  await manualRow(page, 2).locator('[data-key="test"]').fill('slow');
  await manualRow(page, 2).locator('[data-key="test"]').fill('fast');
  await page.waitForFunction(() => manualFit?.r2 === 0.93);
  release();
  const heldCall = host.callsOf('fit_burn_points').find((call) => call.args.points[2]?.test === 'slow');
  await host.settle(heldCall);
  assert.equal(await page.evaluate(() => manualFit.r2), 0.93);
  assert.match(await result(page), /This does not meet the acceptance criteria: R² 0\.9300, below 0\.95; the pressures span 1\.50×, and 2\.0× is needed\. The law is still/);

  await page.getByRole('button', { name: 'Keep this as a law' }).click();
  assert.equal(await page.isHidden('#manual-points'), true);
  const kept = await page.evaluate(() => burnLaws.at(-1));
  assert.equal(kept.provenance, 'fitted');
  assert.equal(kept.source.note, 'low_r2, narrow_pressure_span');
  assert.equal(kept.label, `Fit of 3 points entered by hand, ${await page.evaluate(() => today())}`);
  assert.deepEqual(kept.tests, ['fast']);
  assert.notEqual(await page.evaluate(() => activeLawId), kept.id);
  assert.deepEqual(host.pageErrors, []);
});

test('the laws card with three laws and the open points box: laid out within its box and readable', async (t) => {
  const folder = pictureFolder();
  const host = await open(t, { viewport: { width: 1280, height: 1000 } });
  const { page } = host;
  await threeFirings(page);
  await page.click('#law-save');
  await page.click('#law-add');
  const row = page.locator('#laws-table tbody tr').nth(2);
  await row.locator('[data-field="label"]').fill('Supplier sheet, batch 12');
  await row.locator('[data-field="a"]').fill('0.031');
  await row.locator('[data-field="n"]').fill('0.36');
  await page.click('#law-points');
  await manualRow(page, 0).locator('[data-key="p"]').fill('1000');
  await manualRow(page, 0).locator('[data-key="r"]').fill('0.3');
  await page.evaluate(() => document.activeElement?.blur());
  await page.locator('#laws-card').screenshot({ path: path.join(folder, 'laws-card.png') });
  await assertPicture(page, '#laws-card');
  assert.deepEqual(host.pageErrors, []);
});
