// Burn Rate imports: a firing read from an openMotor motor file through the real
// openmotor_import_firing, and a law taken out of a test-stand fit file by importBurnLaw, in node and
// in the browser.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { startedExcept } from './fixtures.js';
import { usePageHost } from './host.js';
import { loadPageScript, plain } from './script.js';

const script = loadPageScript();
const openPage = usePageHost();
const STARTUP = startedExcept('list_ingredients', 'list_propellants');

function imported(file) {
  script('burnLaws = []; activeLawId = "live"');
  const note = script(`importBurnLaw(${JSON.stringify(file)})`);
  return { note, laws: plain(script('burnLaws')) };
}

const near = (value, wanted, tolerance) => assert.ok(Math.abs(value - wanted) < tolerance, `${value} is not ${wanted}`);

test('importBurnLaw converts a to in/s at psi from any reference pressure', () => {
  const cases = [
    [{ a_mm_s: 5, n: 0.4 }, 0.026887],
    [{ a_mm_s: 5, n: 0.4, p_ref_Pa: 2e6 }, 0.020377],
    [{ a_mm_s: '5', n: '0.4', p_ref_Pa: 0 }, 0.026887],
    [{ a_mm_s: 5, n: 0.4, p_ref_Pa: -3 }, 0.026887],
  ];
  for (const [law, a] of cases) near(imported({ law }).laws[0].a, a, 5e-7);
  const [first] = imported({ laws: [{ a_mm_s: 5, n: 0.4, label: 'First' }, { a_mm_s: 9, n: 0.3, label: 'Second' }] }).laws;
  assert.equal(first.label, 'First');
});

test('importBurnLaw keeps what the file says of the law and words the note', () => {
  const { note, laws } = imported({
    law: {
      a_mm_s: 5, n: 0.4, r2: 0.991, valid_Pa: [2e6, 6e6], T_conditioning_K: 293, tests: ['T1', 'T2', 'T4', 7],
      provenance: 'computed', source: { kind: 'test', ref: 'Stand log, campaign C-12', note: 'bench 2' },
      campaign: 'C-12', reference_design: '38 mm BATES',
    },
    excluded: [
      { test_id: 'T3', code: 'low', detail: 'igniter' },
      { test: 'T5', reason: 'spike' },
    ],
  });
  const [law] = laws;
  assert.equal(law.label, `Imported from Oskul, ${script('today()')}`);
  assert.equal(law.provenance, 'fitted');
  assert.equal(law.r2, 0.991);
  near(law.valid_psi[0], 2e6 / 6894.757293168, 1e-9);
  assert.equal(law.t_conditioning_k, 293);
  assert.deepEqual(law.tests, ['T1', 'T2', 'T4', '7']);
  assert.equal(law.tests_used, 4);
  assert.deepEqual(law.source, { kind: 'test', ref: 'Stand log, campaign C-12, 38 mm BATES', note: 'bench 2' });
  assert.equal(law.live, false);
  assert.match(law.updated, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  assert.deepEqual(law.excluded, [
    { test: 'T3', reason: 'low', detail: 'igniter' },
    { test: 'T5', reason: 'spike', detail: '' },
  ]);
  assert.equal(note, 'Imported a law fitted from 4 tests. It is in the list below, not in force: choose it if you want it.' +
    ' 2 tests were left out of the fit: T3 (low: igniter); T5 (spike).');
  assert.equal(script('activeLawId'), 'live');

  const one = imported({ law: { a_mm_s: 5, n: 0.4, tests: ['A'], provenance: 'synthetic', campaign: 'C-9' }, excluded: [{ id: 'B' }] });
  assert.equal(one.note, 'Imported a law fitted from 1 test. It is in the list below, not in force: choose it if you want it.' +
    ' 1 test was left out of the fit: B ().');
  assert.equal(one.laws[0].provenance, 'synthetic');
  assert.deepEqual(one.laws[0].source, { kind: 'test', ref: 'Oskul, campaign C-9', note: '' });
  assert.match(imported({ law: { a_mm_s: 5, n: 0.4, label: 'Stand fit' } }).note, /^Imported a law fitted from some tests\. /);
});

test('a fit file range that is no pair of numbers is dropped, so the law still publishes', () => {
  const ranges = [
    [['x', 'y'], null],
    [[1e6], null],
    [['1000000', 2e6], [1e6 / 6894.757293168, 2e6 / 6894.757293168]],
  ];
  for (const [valid_Pa, psi] of ranges) {
    const [law] = imported({ law: { a_mm_s: 5, n: 0.4, valid_Pa } }).laws;
    assert.deepEqual(law.valid_psi, psi, JSON.stringify(valid_Pa));
  }
  imported({ law: { a_mm_s: 5, n: 0.4, valid_Pa: ['x', 'y'] } });
  const [document] = plain(script('lawDocuments()'));
  assert.equal('valid_Pa' in document, false);
});

test('importBurnLaw refuses a file without a readable law, and adds nothing', () => {
  const refusals = [true, [1, 2], 5, 'text', {}, { law: { a_mm_s: 'x', n: 0.4 } }, { law: { a_mm_s: 5 } }, { laws: [] },
    { laws: [null] }];
  for (const file of refusals) {
    assert.throws(() => imported(file), { message: 'That file does not carry a burn rate law Ombrel can read.' }, JSON.stringify(file));
    assert.deepEqual(plain(script('burnLaws')), []);
  }
});

test('a law the propellant record would refuse is refused at import, saying why', () => {
  // Each of these would be kept, and then stop every later publication for Brakel.
  const cases = [
    [{ a_mm_s: 5, n: 1.5 }, "its exponent n is 1.5, and a burn rate law's exponent must be between -1 and 1"],
    [{ a_mm_s: 5, n: -1 }, "its exponent n is -1, and a burn rate law's exponent must be between -1 and 1"],
    [{ a_mm_s: 5, n: 0.4, T_conditioning_K: 0 }, 'its grain temperature is 0 K, which is not above absolute zero'],
    [{ a_mm_s: 5, n: 0.4, T_conditioning_K: '-20' }, 'its grain temperature is -20 K, which is not above absolute zero'],
    [{ a_mm_s: 0, n: 0.4 }, 'its coefficient a is 0 mm/s, and a burn rate law needs one above zero'],
    [{ a_mm_s: 5, n: 0.4, valid_Pa: [6e6, 2e6] }, 'its pressure range, 6000000 to 2000000 Pa, is not two pressures from low to high'],
    [{ a_mm_s: 5, n: 0.4, valid_Pa: [-1e6, 2e6] }, 'its pressure range, -1000000 to 2000000 Pa, is not two pressures from low to high'],
  ];
  for (const [law, why] of cases) {
    assert.throws(() => imported({ law }), { message: `That law cannot be kept: ${why}.` }, JSON.stringify(law));
    assert.deepEqual(plain(script('burnLaws')), []);
  }
});

test("a fit file's own source kind and a left-out firing of null do not stop its law", () => {
  // The propellant document knows five source kinds; a stand's own word for its tests is a test.
  const kinds = [['test_stand', 'test'], ['stand', 'test'], ['citation', 'citation'], ['fixture', 'fixture'], [7, 'test']];
  for (const [kind, kept] of kinds) {
    const [law] = imported({ law: { a_mm_s: 5, n: 0.4, source: { kind, ref: 'Stand 3' } } }).laws;
    assert.equal(law.source.kind, kept, String(kind));
    assert.equal(plain(script('lawDocuments()'))[0].source.kind, kept, String(kind));
  }
  const { note, laws } = imported({ law: { a_mm_s: 5, n: 0.4, tests: ['T1', 'T2'] }, excluded: [null, { test: 'T3', reason: 'spike' }, undefined] });
  assert.deepEqual(laws[0].excluded, [{ test: 'T3', reason: 'spike', detail: '' }]);
  assert.match(note, / 1 test was left out of the fit: T3 \(spike\)\.$/);
});

async function open(t) {
  const host = await openPage(t, { answer: STARTUP });
  assert.equal(await host.startUpState(), 'done');
  await host.page.click('button.nav[data-view="burn"]');
  return host;
}

function motorFile(grains) {
  const lines = ['data:', '  grains:'];
  for (const grain of grains) {
    lines.push(`  - properties: {${grain.properties}}`, `    type: ${grain.type}`);
  }
  lines.push('  nozzle: {divAngle: 12.0, exit: 0.03, throat: 0.0127, throatLength: 0}',
    'type: !!python/object/apply:uilib.fileIO.fileTypes', '- 3', 'version: !!python/tuple', '- 0', '- 5', '- 0', '');
  return lines.join('\n');
}

const BATES = { type: 'BATES', properties: 'coreDiameter: 0.0254, diameter: 0.0762, inhibitedEnds: Neither, length: 0.1524' };

test('a BATES motor file becomes a Kn firing in millimetres, and the label stays text', async (t) => {
  const host = await open(t);
  const { page } = host;
  await page.selectOption('#unit-system', 'si');
  await page.waitForFunction(() => burn.units === 'si');
  const file = path.join(host.home, '<img src=x onerror=alert(1)>.ric');
  fs.writeFileSync(file, motorFile([BATES, BATES]));
  host.dialogs('openmotor_import_firing', [file]);
  await page.click('#burn-import-om');
  await page.waitForFunction(() => burn.rows.length === 1);
  assert.deepEqual(await page.evaluate(() => [burn.mode, burn.grain, $('burn-mode').value]), ['kn', 'bates', 'kn']);
  assert.deepEqual(plain(await page.evaluate(() => burn.rows[0])), {
    label: '<img src=x onerror=alert(1)>', od: 76.2, core: 25.4, length: 152.4, count: 2, throat: 12.7, time: 0, pressure: 0,
  });
  await page.waitForFunction(() => document.activeElement?.dataset?.key === 'time');
  assert.equal(await page.inputValue('#burn-table tbody tr input[data-key="label"]'), '<img src=x onerror=alert(1)>');
  assert.equal(await page.locator('#burn-table img').count(), 0);
  await page.locator('#burn-card').screenshot({ path: path.join(host.home, 'imported-firing.png') });
  if (process.env.OMBREL_SHOTS) fs.copyFileSync(path.join(host.home, 'imported-firing.png'), path.join(process.env.OMBREL_SHOTS, 'imported-firing.png'));

  // An end-burner motor against these BATES firings adds nothing.
  const ends = path.join(host.home, 'ends.ric');
  fs.writeFileSync(ends, motorFile([{ type: 'End Burner', properties: 'diameter: 0.05, length: 0.1' }]));
  host.dialogs('openmotor_import_firing', [ends]);
  await page.click('#burn-import-om');
  await page.waitForFunction(() => !$('burn-msg').hidden && $('burn-msg').textContent.startsWith('That motor'));
  assert.equal(await page.textContent('#burn-msg'),
    'That motor is an end burner, but these firings are BATES grains. Clear them, or set Test motors to End burners, first.');
  assert.equal(await page.evaluate(() => burn.rows.length), 1);

  // A Finocyl is refused with the command's words; a cancelled dialog changes nothing.
  const finocyl = path.join(host.home, 'finocyl.ric');
  fs.writeFileSync(finocyl, motorFile([{ type: 'Finocyl', properties: 'diameter: 0.05, length: 0.1' }]));
  host.dialogs('openmotor_import_firing', [finocyl]);
  await page.click('#burn-import-om');
  await page.waitForFunction(() => $('burn-msg').textContent.includes('Finocyl'));
  host.dialogs('openmotor_import_firing', [null]);
  await page.click('#burn-import-om');
  await host.waitForCalls('openmotor_import_firing', 4);
  assert.equal(await page.evaluate(() => burn.rows.length), 1);
  assert.deepEqual(host.pageErrors, []);
});

test('an end-burner motor against BATES firings typed in imperial units is refused the other way round', async (t) => {
  const host = await open(t);
  const { page } = host;
  await page.selectOption('#burn-grain', 'end');
  await page.click('#burn-add');
  const file = path.join(host.home, 'bates.ric');
  fs.writeFileSync(file, motorFile([BATES]));
  host.dialogs('openmotor_import_firing', [file]);
  await page.click('#burn-import-om');
  await page.waitForFunction(() => $('burn-msg').textContent.startsWith('That motor'));
  assert.equal(await page.textContent('#burn-msg'),
    'That motor has BATES grains, but these firings are end burners. Clear them, or set Test motors to BATES grains, first.');
  assert.equal(await page.evaluate(() => burn.rows.length), 1);
});

test('a fit file joins the law list without being put in force; falsy files say nothing', async (t) => {
  const host = await open(t);
  const { page } = host;
  const file = path.join(host.home, 'stand.vmfit');
  fs.writeFileSync(file, JSON.stringify({ law: { a_mm_s: 5, n: 0.4, label: 'Stand <b>fit</b>', tests: ['T1', 'T2'] } }));
  host.dialogs('open_burn_fit', [file]);
  await page.click('#law-import');
  await page.waitForFunction(() => burnLaws.length === 1);
  assert.equal(await page.textContent('#law-note'),
    'Imported a law fitted from 2 tests. It is in the list below, not in force: choose it if you want it.');
  assert.equal(await page.inputValue('#laws-table tbody tr [data-field="label"]'), 'Stand <b>fit</b>');
  assert.equal(await page.evaluate(() => activeLawId), 'live');

  let calls = 1;
  for (const value of [false, 0, '']) {
    await page.evaluate(() => {
      $('law-note').textContent = 'before';
    });
    host.answer('open_burn_fit', value);
    await page.click('#law-import');
    await host.settle((await host.waitForCalls('open_burn_fit', ++calls)).at(-1));
    assert.equal(await page.textContent('#law-note'), 'before');
  }
  for (const value of [true, [1]]) {
    host.answer('open_burn_fit', value);
    await page.click('#law-import');
    await page.waitForFunction(() => $('law-note').textContent.startsWith('That file'));
    assert.equal(await page.textContent('#law-note'), 'That file does not carry a burn rate law Ombrel can read.');
    await page.evaluate(() => {
      $('law-note').textContent = '';
    });
  }
  host.restore('open_burn_fit');
  fs.writeFileSync(file, '{"law": {"a_mm_s": 5,\n "n": }}');
  host.dialogs('open_burn_fit', [file]);
  await page.click('#law-import');
  await page.waitForFunction(() => $('law-note').textContent.startsWith('That file is not valid JSON: '));
  assert.match(await page.textContent('#law-note'), /line 2 column \d+$/);
  assert.equal(await page.evaluate(() => burnLaws.length), 1);
  await page.locator('#laws-card').screenshot({ path: path.join(host.home, 'imported-law.png') });
  if (process.env.OMBREL_SHOTS) fs.copyFileSync(path.join(host.home, 'imported-law.png'), path.join(process.env.OMBREL_SHOTS, 'imported-law.png'));
  assert.deepEqual(host.pageErrors, []);
});
