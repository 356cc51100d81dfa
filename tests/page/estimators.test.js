// Property estimates: the propellant class, the typical band, the five offers worked out in node from
// a stand-in recipe and solve, then the offers as buttons of the Properties tab against the real solve
// and the built-in field registry.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { startedExcept } from './fixtures.js';
import { usePageHost } from './host.js';
import { loadPageScript, plain } from './script.js';

const script = loadPageScript();
const openPage = usePageHost();
const STARTUP = startedExcept('list_ingredients', 'list_propellants');

// Ingredients by id: [name, formula, cp, cp source, custom].
const INGREDIENTS = {
  1: ['AMMONIUM PERCHLORATE (AP) 200 MICRON', 'Cl H4 N O4', 1090, 'Chase 1998'],
  2: ['R45 HTPB (UTC)', 'H981 C654 O6', null, ''],
  3: ['POTASSIUM NITRATE', 'N O3 K', 940, 'Gurvich 1982'],
  4: ['SORBITOL', 'C6 H14 O6', null, ''],
  5: ['SUCROSE (TABLE SUGAR)', 'H22 C12 O11', 1200, '  '],
  6: ['Oxidizer X', 'CL H4 N O4', null, '', true],
  7: ['Mystery', 'C1', null, '', true],
  8: ['Cited', 'C1', 1200, 'a handbook', true],
};

function useRecipe(lines) {
  script(`byId = new Map(${JSON.stringify(Object.entries(INGREDIENTS))}.map(([id, [name, formula, cp, source, custom]]) =>
    [Number(id), {index: Number(id), name, formula, cp_solid_j_kg_k: cp, cp_solid_source: source, custom: custom === true}]));
    recipe = ${JSON.stringify(lines.map(([index, grams]) => ({ index, grams })))};`);
}

test('the propellant class goes by AP share first, then KN with a sugar', () => {
  const cases = [
    [[[1, 30], [2, 70]], 'ap_composite'],
    [[[1, 29.9], [2, 70.1]], 'unknown'],
    [[[3, 65], [4, 35]], 'kn_sugar'],
    [[[3, 65], [2, 35]], 'unknown'],
    [[[1, 40], [3, 40], [5, 20]], 'ap_composite'],
    [[[6, 50], [7, 50]], 'ap_composite'],
    [[[1, 0], [3, 0]], 'unknown'],
    [[], 'unknown'],
  ];
  for (const [lines, expected] of cases) {
    useRecipe(lines);
    assert.equal(script('propellantClass()'), expected, JSON.stringify(lines));
  }
});

test('the typical band reads the list and the map forms, text numbers included', () => {
  const band = (typical, cls = 'ap_composite') =>
    plain(script(`typicalBand(${JSON.stringify({ limits: { typical_by_class: typical } })}, ${JSON.stringify(cls)})`) ?? null);
  const list = [{ class: 'kn_sugar', low: 600, high: 900 }, { class: 'ap_composite', low: 800, high: 1100, class_default: 1000 }];
  assert.deepEqual(band(list), [800, 1100]);
  assert.deepEqual(band({ ap_composite: [800, 1100] }), [800, 1100]);
  assert.deepEqual(band({ ap_composite: { low: '800', high: 1100 } }), [800, 1100]);
  assert.deepEqual(band([{ class: 'ap_composite', low: null, high: 1100 }]), [0, 1100]);
  assert.deepEqual(band([{ class: 'ap_composite', low: 1100, high: 800 }]), [1100, 800]);
  for (const none of [null, 0, '', [{ class: 'ap_composite', low: 'hot', high: 1100 }], [{ class: 'ap_composite', high: 1 }], list]) {
    assert.equal(band(none, none === list ? 'unknown' : 'ap_composite'), null, JSON.stringify(none));
  }
  assert.equal(script('typicalBand(null, "ap_composite")'), null);
});

test('the solid specific heat is weighted over the ingredients with a figure and says what it lacks', () => {
  useRecipe([[8, 80], [7, 20]]);
  const partial = plain(script('estimateCSolid()'));
  assert.equal(partial.value, 1200);
  assert.equal(partial.provenance, 'estimated');
  assert.equal(partial.why,
    "Mass-weighted from the ingredients' own specific heats at 298.15 K, covering 80.0% of the mix by mass. " +
    '1 ingredient has no cited value (Mystery), so the result is an estimate rather than a calculation.');
  assert.deepEqual(partial.source, {
    kind: 'calculation',
    ref: 'Mass-weighted ingredient specific heats at 298.15 K (NASA CEA condensed-phase data)',
    note: 'Covers 80.0% of the mix by mass. No value for: Mystery.',
  });
  assert.deepEqual(partial.detail, {
    method: 'ingredient_cp_mass_weighted',
    at_temperature_K: 298.15,
    mass_coverage: 0.8,
    every_ingredient_cited: false,
    uncited_ingredients: [],
    ingredients_without_a_value: ['Mystery'],
  });

  useRecipe([[1, 70], [3, 30]]);
  const cited = plain(script('estimateCSolid()'));
  assert.equal(cited.provenance, 'computed');
  assert.equal(cited.detail.mass_coverage, 1);
  assert.equal(cited.detail.every_ingredient_cited, true);
  assert.ok(Math.abs(cited.value - (0.7 * 1090 + 0.3 * 940)) < 1e-9);
  assert.match(cited.why, / Every ingredient has a cited value, so this counts as computed\.$/);

  // A sliver without a figure still counts as computed, but is named; an uncited figure is an estimate.
  useRecipe([[1, 99999], [7, 1]]);
  const sliver = plain(script('estimateCSolid()'));
  assert.deepEqual([sliver.provenance, sliver.detail.every_ingredient_cited], ['computed', false]);
  assert.match(sliver.why, /1 ingredient has no cited value \(Mystery\)/);
  useRecipe([[5, 50], [7, 25], [4, 25]]);
  const uncited = plain(script('estimateCSolid()'));
  assert.equal(uncited.provenance, 'estimated');
  assert.match(uncited.why, /2 ingredients have no cited value \(Mystery, Sorbitol\); 1 value carries no citation, so/);

  for (const lines of [[], [[7, 10]], [[1, 0]]]) {
    useRecipe(lines);
    assert.equal(script('estimateCSolid()'), null);
  }
});

// The built-in ingredient list as the program answers it, from a fresh home.
function builtInList() {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'ombrel-estimators-'));
  try {
    const env = { PATH: process.env.PATH, HOME: home, XDG_DATA_HOME: path.join(home, 'data'), XDG_CONFIG_HOME: path.join(home, 'config') };
    return JSON.parse(execFileSync(process.env.OMBREL_CMD, ['list_ingredients', '{}'], { env, encoding: 'utf8' }));
  } finally {
    fs.rmSync(home, { recursive: true, force: true });
  }
}

test('only an ingredient with a species of its own formula and phase has a solid specific heat', () => {
  const list = builtInList();
  const id = (name) => list.find((entry) => entry.name === name).index;
  script(`byId = new Map(${JSON.stringify(list)}.map((entry) => [entry.index, entry]));`);
  // AP's figure is its own (NH4ClO4 at 298.15 K, 1090.07 J/(kg K)). Polystyrene (C8H8)n and styrene
  // are not liquid benzene, acetylene is not benzene, the hydroxyl radical is not hydrogen peroxide,
  // and steam is no liquid: each is named as lacking a value, so the mix is only partly covered.
  const cases = [
    ['POLYSTYRENE', 'Polystyrene'],
    ['STYRENE', 'Styrene'],
    ['ACETYLENE (LIQUID)', 'Acetylene (liquid)'],
    ['HYDROXYL RADICAL', 'Hydroxyl radical'],
    ['HEPTADYNE', 'Heptadyne'],
    ['STEAM', 'Steam'],
  ];
  for (const [name, label] of cases) {
    script(`recipe = [{index: ${id('AMMONIUM PERCHLORATE (AP)')}, grams: 70}, {index: ${id(name)}, grams: 30}];`);
    const offer = plain(script('estimateCSolid()'));
    assert.equal(offer.value, 1090.07, name);
    assert.equal(offer.provenance, 'estimated', name);
    assert.equal(offer.detail.mass_coverage, 0.7, name);
    assert.deepEqual(offer.detail.ingredients_without_a_value, [label], name);
  }
});

test('the conductivity, density, smooth-surface and class-default offers', () => {
  const solve = (conductivity, density = 1.8) =>
    script(`lastResult = {density_known: true, density_g_cc: ${density}, total_mass_g: 100, chamber: {}, shifting: {},
      transport: {chamber: {viscosity_mp: 0.8, cp_gas_j_kg_k: 2000, prandtl: 0.5, conductivity_mw: ${conductivity},
      coverage: 1, estimated: []}}}`);
  solve(3.0);
  const disagree = plain(script('estimatorFor("lambda_gas")'));
  assert.ok(Math.abs(disagree.value - 0.32) < 1e-12);
  assert.equal(disagree.provenance, 'computed');
  assert.equal(disagree.why,
    "mu x cp / Pr = 0.32000 W/(m K). Ombrel's own figure from the NASA conductivity data is 0.30000, a difference " +
    'of 6.7%. That is more than the 5% the shared contract expects, so the two disagree and one of them is wrong.');
  solve(3.1);
  assert.match(script('estimatorFor("lambda_gas").why'), /a difference of 3\.2%\. The two agree\.$/);
  solve(null);
  assert.equal(script('estimatorFor("lambda_gas").why'), 'mu x cp / Pr = 0.32000 W/(m K).');

  const density = plain(script('estimatorFor("rho_p")'));
  assert.ok(Math.abs(density.value - 1710) < 1e-9);
  assert.equal(density.provenance, 'estimated');
  script('lastResult.density_known = false');
  assert.equal(script('estimatorFor("rho_p")'), null);

  script('lastResult = null; recipe = []');
  assert.deepEqual(plain(script('estimatorFor("surface_roughness_m")')).value, 0);
  for (const key of ['lambda_gas', 'rho_p', 'mu_gas', 'Pr', 'T_initial', 'T_surface', 'nothing']) {
    assert.equal(script(`estimatorFor(${JSON.stringify(key)})`), null, key);
  }

  // The class default is the middle of the band, not the band's own class_default.
  script(`fieldsState = {found: true, registry: {fields: [{key: 'T_surface', unit_si: 'K', limits: {typical_by_class: [
    {class: 'ap_composite', low: 800, high: 1100, class_default: 1000}, {class: 'kn_sugar', low: 600, high: 900}]}}]}}`);
  useRecipe([[1, 70], [2, 30]]);
  const ap = plain(script('estimatorFor("T_surface")'));
  assert.deepEqual([ap.value, ap.label, ap.provenance], [950, 'Use the AP composite default', 'estimated']);
  assert.equal(ap.why, 'The middle of the AP composite range, 800 to 1,100 K, from the shared field registry. ' +
    'It is a class default, not a measurement of your propellant, and the result is only as good as that.');
  assert.deepEqual(ap.source, { kind: 'citation', ref: 'AP composite class default from the shared field registry', note: '' });
  useRecipe([[3, 65], [4, 35]]);
  assert.equal(script('estimatorFor("T_surface").value'), 750);
  useRecipe([[3, 65], [2, 35]]);
  assert.equal(script('estimatorFor("T_surface")'), null);
  script('fieldsState = null');
  useRecipe([[1, 70], [2, 30]]);
  assert.equal(script('estimatorFor("T_surface")'), null);
});

test("class codes read as the shared registry names them, else in the page's own words", () => {
  const note = 'Not established for this propellant class (ap_composite). This method was developed on kn_sugar, kn_sugar_x.';
  script('fieldsState = null');
  assert.equal(script(`withClassNames(${JSON.stringify(note)})`),
    'Not established for this propellant class (AP composite). This method was developed on KN-sugar, kn_sugar_x.');
  script(`fieldsState = {found: true, registry: {classes: {kn_sugar: 'Potassium nitrate and sugar', kn_sugar_x: 'KN-sugar (x)'}, fields: []}}`);
  assert.equal(script(`withClassNames(${JSON.stringify(note)})`),
    'Not established for this propellant class (AP composite). This method was developed on Potassium nitrate and sugar, KN-sugar (x).');
  assert.deepEqual(['kn_sugar', 'ap_composite', 'hybrid'].map((code) => script(`className(${JSON.stringify(code)})`)),
    ['Potassium nitrate and sugar', 'AP composite', 'hybrid']);
  script('fieldsState = null');
});

async function ingredientId(host, name) {
  const { result } = await host.command('list_ingredients');
  return result.find((ingredient) => ingredient.name === name).index;
}

test('an offer is a button in its row and is pinned only when pressed, into the history like a typed value', async (t) => {
  const host = await openPage(t, { answer: STARTUP });
  assert.equal(await host.startUpState(), 'done');
  const { page } = host;
  for (const [at, [name, grams]] of [['AMMONIUM PERCHLORATE (AP)', 80], ['R45 HTPB (UTC)', 20]].entries()) {
    await page.evaluate((index) => addIngredient(index), await ingredientId(host, name));
    await page.locator('#recipe tbody input').nth(at).fill(String(grams));
  }
  await page.waitForFunction(() => lastResult !== null && solveTimer === null && fieldsState !== null);
  await page.click('#tab-properties');
  const row = (key) => page.locator(`#panel-properties tr[data-key="${key}"]`);

  const buttons = await page.$$eval('#panel-properties button.estimate', (nodes) =>
    nodes.map((node) => [node.closest('tr').dataset.key, node.textContent, node.getAttribute('aria-label')]));
  assert.deepEqual(buttons.map(([key, label]) => [key, label]), [
    ['rho_p', 'Estimate at 95% of theoretical'],
    ['lambda_gas', 'Derive from mu, cp and Pr'],
    ['T_surface', 'Use the AP composite default'],
    ['c_solid', 'Estimate'],
    ['surface_roughness_m', 'Smooth (0)'],
  ]);
  assert.equal(buttons[0][2], 'Estimate at 95% of theoretical for Density as cast');
  assert.deepEqual(await page.evaluate(() => Object.keys(pinned)), []);

  await row('T_surface').locator('input.prop-value').fill('900');
  await row('T_surface').locator('input.prop-value').press('Tab');
  await row('T_surface').locator('button.estimate').click();
  const surface = await page.evaluate(() => [pinned.T_surface, pinHistory.T_surface.map((entry) => entry.value)]);
  assert.deepEqual([surface[0].value, surface[0].provenance, surface[0].source.kind, surface[1]], [950, 'estimated', 'calculation', [900]]);

  // The solid heat keeps its detail with the pin; another offer over it drops the detail.
  await row('c_solid').locator('button.estimate').click();
  const heat = await page.evaluate(() => pinned.c_solid);
  assert.equal(heat.estimate.method, 'ingredient_cp_mass_weighted');
  assert.equal(heat.estimate.mass_coverage, 0.8);
  assert.match(await row('c_solid').textContent(), /estimate covers 80\.0% of the mix/);
  await row('surface_roughness_m').locator('button.estimate').click();
  assert.deepEqual(await page.evaluate(() => [pinned.surface_roughness_m.value, effective('surface_roughness_m').pinned]), [0, true]);
  const dropped = await page.evaluate(() => {
    pinProperty('rho_p', { value: 1, estimate: { method: 'older' } });
    applyEstimate('rho_p');
    return [pinned.rho_p.value === 0.95 * computedValue('rho_p'), 'estimate' in pinned.rho_p, pinHistory.rho_p.length];
  });
  assert.deepEqual(dropped, [true, false, 1]);
  assert.deepEqual(host.pageErrors, []);
});
