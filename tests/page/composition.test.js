// The composition block of a published propellant: sizes read from lot names and bonding agents by name
// in node, then the block of real recipes in the browser against the real ingredient list.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { startedExcept } from './fixtures.js';
import { usePageHost } from './host.js';
import { loadPageScript, plain } from './script.js';

const script = loadPageScript();
const openPage = usePageHost();
const STARTUP = startedExcept('list_ingredients', 'list_propellants');

const AP = 'AMMONIUM PERCHLORATE (AP)';

test('micronsFromLabel reads a size above 0 followed by a micron unit', () => {
  const micronsFromLabel = script('micronsFromLabel');
  const cases = [
    ['200 micron', 200],
    ['200 microns', 200],
    ['90um', 90],
    ['1.5 µm', 1.5],
    ['3 μm', 3],
    ['AP 400 MICRON', 400],
    ['0 micron', null],
    ['ground in house', null],
    ['200 micronised', null],
    ['', null],
  ];
  for (const [label, expected] of cases) assert.equal(micronsFromLabel(label), expected, label);
});

test('isBondingAgent knows bonding agents by whole words of their names', () => {
  const isBondingAgent = script('isBondingAgent');
  const cases = [
    ['TEPANOL 2', true],
    ['HX752', true],
    ['HX-878', true],
    ['TEPANOL (HX-878)', true],
    ['mapo', true],
    ['TEPANOLS', false],
    ['HX7520', false],
    ['R45 HTPB (UTC)', false],
  ];
  for (const [name, expected] of cases) assert.equal(isBondingAgent(name), expected, name);
});

test('lawDocuments: a in mm/s at 1 MPa, and a hand-added law without a coefficient stays home', () => {
  script(`loadLaws([{id: 'law_p', label: 'Paper', a: 0.03, n: 0.35, provenance: 'literature'},
                    {id: 'law_h', label: 'typed later', a: null, n: 0.4}], 'law_p')`);
  script(`burnLaws.push({...burnLaws[0], id: 'law_h', label: 'typed later', a: NaN})`);
  const documents = plain(script('lawDocuments()'));
  assert.equal(documents.length, 1);
  assert.deepEqual(Object.keys(documents[0]), ['label', 'a_mm_s', 'n', 'p_ref_Pa', 'tests', 'provenance', 'source', 'active']);
  assert.ok(Math.abs(documents[0].a_mm_s - 4.34984045068306) < 1e-12, String(documents[0].a_mm_s));
  assert.equal(documents[0].p_ref_Pa, 1000000);
  assert.equal(documents[0].active, true);
});

async function open(t) {
  const host = await openPage(t, { answer: STARTUP });
  assert.equal(await host.startUpState(), 'done');
  const { result } = await host.command('list_ingredients');
  const id = (name) => result.find((entry) => entry.name === name).index;
  // Sets the recipe, the roles and the Batch Sheet's lots, then builds the block.
  host.block = (lines, { binder = '', bonding = '', grades = {} } = {}) =>
    host.page.evaluate(
      ({ items, binder, bonding, grades }) => {
        recipe = items;
        roleBinder = binder;
        roleBonding = bonding;
        // The Batch Sheet keeps its lots by ingredient name; a global stands in where that view is absent.
        (0, eval)(`batchGrades = ${JSON.stringify(grades)}`);
        return compositionBlock();
      },
      { items: lines.map(([name, grams]) => ({ index: id(name), grams })), binder, bonding, grades },
    );
  return host;
}

test('compositionBlock folds grades into their base ingredient and tells how each size is known', async (t) => {
  const host = await open(t);

  const graded = await host.block([
    [`${AP} 200 MICRON`, 50],
    [`${AP} 90 MICRON`, 18],
  ]);
  assert.deepEqual(Object.keys(graded), ['basis', 'ingredients', 'bonding_agent']);
  assert.equal(graded.ingredients.length, 1);
  const [ap] = graded.ingredients;
  assert.deepEqual(Object.keys(ap), ['name', 'percent', 'role', 'custom', 'grades']);
  assert.equal(ap.name, AP);
  assert.equal(ap.percent, 100);
  assert.equal(ap.role, 'oxidizer');
  assert.deepEqual(
    ap.grades.map((grade) => [grade.percent, grade.microns, grade.size_basis]),
    [
      [(100 * 50) / 68, 200, 'nominal'],
      [(100 * 18) / 68, 90, 'nominal'],
    ],
  );
  assert.deepEqual(Object.keys(ap.grades[0]), ['label', 'percent', 'microns', 'size_basis']);
  assert.deepEqual(graded.bonding_agent, { status: 'unrecorded' });

  const lots = [
    { label: '200 micron', percent: 70 },
    { label: 'ground in house', percent: 30 },
  ];
  const weighed = await host.block([[AP, 80], ['R45 HTPB (UTC)', 20]], { grades: { [AP]: lots } });
  assert.equal(weighed.ingredients[0].qor_id, 137);
  assert.deepEqual(weighed.ingredients[0].grades, [
    { label: '200 micron', percent: 70, microns: 200, size_basis: 'inferred' },
    { label: 'ground in house', percent: 30, size_basis: 'unrecorded' },
  ]);
  const typed = await host.block([[AP, 80]], { grades: { [AP]: [{ ...lots[0], microns: 180 }, lots[1]] } });
  assert.deepEqual(typed.ingredients[0].grades[0], { label: '200 micron', percent: 70, microns: 180, size_basis: 'user' });

  assert.equal(await host.block([]), null);
});

test('compositionBlock: the binder and the bonding agent, answered or guessed', async (t) => {
  const host = await open(t);
  const two = [
    [AP, 70],
    ['R45 HTPB (UTC)', 15],
    ['HTPB (SINCLAIR)', 15],
  ];
  const cases = [
    ['two binders, no answer', two, {}, undefined, { status: 'unrecorded' }],
    ['one binder', [[AP, 80], ['R45 HTPB (UTC)', 20]], {}, { ingredient: 'R45 HTPB (UTC)', confirmed: false }, null],
    ['an answer', two, { binder: 'HTPB (SINCLAIR)' }, { ingredient: 'HTPB (SINCLAIR)', confirmed: true }, null],
    ['no bonding agent', two, { bonding: '(none)' }, undefined, { status: 'none' }],
    [
      'a bonding agent by name',
      [...two, ['TEPANOL (HX-878)', 0.5]],
      {},
      undefined,
      { status: 'present', ingredient: 'TEPANOL (HX-878)' },
    ],
    ['an answer no longer in the recipe', two, { bonding: 'TEPANOL (HX-878)' }, undefined, { status: 'unrecorded' }],
  ];
  for (const [what, lines, roles, binder, bonding] of cases) {
    const block = await host.block(lines, roles);
    assert.deepEqual(block.binder, binder, what);
    if (bonding) assert.deepEqual(block.bonding_agent, bonding, what);
  }
});
