// The Properties tab against the real solve and recipe commands: Ombrel's figures, pins typed over them,
// their history and Restore, the provenance a typed figure may claim, the weakest input and the
// fictitious-data banner, and pins kept in the recipe file.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { startedExcept } from './fixtures.js';
import { usePageHost } from './host.js';

const openPage = usePageHost();
const STARTUP = startedExcept('list_ingredients', 'list_propellants');
const NOTICE = 'FICTITIOUS TEST DATA: not measured, not for motor design or flight.';

async function open(t, options = {}) {
  const host = await openPage(t, { answer: STARTUP, ...options });
  assert.equal(await host.startUpState(), 'done');
  return host;
}

async function ingredientId(host, name) {
  const { result } = await host.command('list_ingredients');
  return result.find((ingredient) => ingredient.name === name).index;
}

// Potassium nitrate and sorbitol 65/35, solved, with the Properties tab open.
async function knsb(host) {
  const { page } = host;
  for (const [at, [name, grams]] of [['POTASSIUM NITRATE', 65], ['SORBITOL', 35]].entries()) {
    await page.evaluate((index) => addIngredient(index), await ingredientId(host, name));
    await page.locator('#recipe tbody input').nth(at).fill(String(grams));
  }
  await page.waitForFunction(() => lastResult !== null && solveTimer === null);
  await page.click('#tab-properties');
}

const row = (page, key) => page.locator(`#panel-properties tr[data-key="${key}"]`);
const pin = (page, key) => page.evaluate((name) => pinned[name] ?? null, key);
const history = (page, key) => page.evaluate((name) => pinHistory[name] ?? [], key);

// Waits for the redraw that follows a finished edit.
const settle = (page) => page.waitForFunction(() => pendingRedraws.size === 0);

// Types into a row's value box the way a user does, then leaves it.
async function typeValue(page, key, text) {
  const box = row(page, key).locator('input.prop-value');
  await box.fill(text);
  await box.press('Tab');
  await settle(page);
}

test('without a solve the tab says so; with one it lists the 18 properties in their groups', async (t) => {
  const host = await open(t);
  const { page } = host;
  await knsb(host);
  const unsolved = await page.evaluate(() => {
    const result = lastResult;
    lastResult = null;
    renderProperties();
    const shown = [...$('panel-properties').children].map((node) => node.textContent);
    lastResult = result;
    renderProperties();
    return shown;
  });
  assert.deepEqual(unsolved, ['Solve a recipe to see its properties.']);
  const layout = await page.$$eval('#panel-properties tbody tr', (rows) =>
    rows.map((tr) => (tr.classList.contains('group') ? `# ${tr.firstChild.firstChild.textContent}` : tr.dataset.key)),
  );
  assert.deepEqual(layout, [
    '# Base', 'rho_p', 'cstar',
    '# Chamber gas', 'T_flame', 'gamma', 'gamma_gas', 'M_gas_kg_per_kmol', 'condensed_mass_frac', 'cp_gas', 'mu_gas', 'Pr',
    'lambda_gas',
    '# Solid thermal properties', 'T_surface', 'c_solid', 'k_solid', 'dH_surface', 'surface_roughness_m',
    '# Run conditions and corrections', 'T_initial', 'temp_sensitivity_sigma_p_per_K',
  ]);

  // A property Ombrel has no figure for.
  const cells = row(page, 'gamma_gas').locator('td');
  assert.equal(await cells.nth(1).textContent(), '—');
  assert.equal(await cells.nth(2).locator('input').getAttribute('placeholder'), 'none');
  assert.equal(await cells.nth(3).textContent(), '–');
  assert.match(await cells.nth(4).textContent(), /^not available/);
  assert.equal(await row(page, 'rho_p').locator('input.prop-value').getAttribute('placeholder'), '');
  assert.equal(await row(page, 'rho_p').locator('select').isDisabled(), true);
  assert.equal(await row(page, 'rho_p').locator('input.prop-source').getAttribute('placeholder'), '');

  // Some KNSB products have no transport record: the gas figures are estimated, the conductivity is not.
  const words = await page.evaluate(() => ({
    mu: effective('mu_gas').provenance,
    lambda: effective('lambda_gas').provenance,
    rho: effective('rho_p').value,
    floor: provenanceFloor(),
    conductivity: computedValue('lambda_gas') / lastResult.transport.chamber.conductivity_mw,
  }));
  assert.deepEqual(words, {
    mu: 'estimated',
    lambda: 'computed',
    rho: await page.evaluate(() => lastResult.density_g_cc * 1000),
    floor: 'estimated',
    conductivity: 0.1,
  });
  assert.equal(await page.textContent('#property-floor'),
    'Weakest input: estimated. A prediction built on this propellant is worth no more than that.');
  assert.equal(await page.isHidden('#notice-formulation'), true);

  if (process.env.OMBREL_SCREENSHOTS) {
    await page.setViewportSize({ width: 1440, height: 2400 });
    await page.evaluate(() => pinProperty('rho_p', { value: 1700, provenance: 'measured', source: { ref: 'grain 3' } }));
    await typeValue(page, 'rho_p', '1650');
    for (const scheme of ['light', 'dark']) {
      await page.emulateMedia({ colorScheme: scheme });
      await page.locator('#panel-properties details').first().evaluate((node) => { node.open = true; });
      await page.locator('#details').screenshot({ path: path.join(process.env.OMBREL_SCREENSHOTS, `properties-${scheme}.png`) });
    }
  }
  assert.deepEqual(host.pageErrors, []);
});

test('typed pins keep their history: replaced, cleared, one entry per value, at most 50, Restore', async (t) => {
  const host = await open(t);
  const { page } = host;
  await knsb(host);

  await typeValue(page, 'rho_p', '1700');
  await typeValue(page, 'rho_p', '1650');
  await typeValue(page, 'rho_p', '');
  const listed = await row(page, 'rho_p').locator('details li').allTextContents();
  assert.equal(listed.length, 2);
  assert.match(listed[0], /^1,650\.0 kg\/m3 · Literature cleared \d{4}-\d\d-\d\d Restore$/);
  assert.match(listed[1], /^1,700\.0 kg\/m3 · Literature replaced \d{4}-\d\d-\d\d Restore$/);
  assert.equal(await row(page, 'rho_p').locator('summary').textContent(), '2 earlier values');
  assert.equal(await pin(page, 'rho_p'), null);
  assert.equal(await page.evaluate(() => effective('rho_p').pinned), false);
  assert.match(await row(page, 'rho_p').locator('td').nth(4).textContent(), /^Computed/);

  // Restoring 1700 brings it back and puts nothing in its place, as nothing was pinned.
  await row(page, 'rho_p').locator('details').evaluate((node) => { node.open = true; });
  await row(page, 'rho_p').locator('details li').nth(1).getByRole('button', { name: 'Restore' }).click();
  assert.equal((await pin(page, 'rho_p')).value, 1700);
  assert.deepEqual((await history(page, 'rho_p')).map((entry) => entry.value), [1650]);
  // Restoring 1650 keeps the current 1700 in the history.
  await row(page, 'rho_p').locator('details').evaluate((node) => { node.open = true; });
  await row(page, 'rho_p').getByRole('button', { name: 'Restore' }).click();
  assert.equal((await pin(page, 'rho_p')).value, 1650);
  assert.deepEqual((await history(page, 'rho_p')).map((entry) => [entry.value, entry.why]), [[1700, 'replaced']]);

  const counts = await page.evaluate(() => {
    clearPins();
    // The same value, provenance and reference twice in a row is one entry.
    for (let i = 0; i < 2; i++) {
      pinProperty('T_surface', { value: 900, source: { ref: 'paper' } });
      pinProperty('T_surface', { value: NaN });
    }
    const same = pinHistory.T_surface.length;
    for (let i = 1; i <= 51; i++) recordHistory('k_solid', { value: i, provenance: 'literature' }, 'replaced');
    return { same, kept: pinHistory.k_solid.length, oldest: pinHistory.k_solid[0].value };
  });
  assert.deepEqual(counts, { same: 1, kept: 50, oldest: 2 });
  assert.deepEqual(host.pageErrors, []);
});

test('a figure typed over a pin keeps what it may claim; the pulldown sets the source kind', async (t) => {
  const host = await open(t);
  const { page } = host;
  await knsb(host);

  // Erasing a measured pin and typing a new one keeps "measured" and its source: one "replaced" entry.
  await page.evaluate(() => pinProperty('rho_p', { value: 1700, provenance: 'measured', source: { ref: 'grain 3' } }));
  const box = row(page, 'rho_p').locator('input.prop-value');
  await box.click();
  await box.press('Control+a');
  await box.press('Backspace');
  assert.equal(await pin(page, 'rho_p'), null);
  assert.equal(await row(page, 'rho_p').locator('select').isDisabled(), true);
  await box.pressSequentially('1690');
  assert.equal(await row(page, 'rho_p').locator('select').isDisabled(), false);
  assert.equal(await box.evaluate((node) => node === document.activeElement), true);
  // Tab goes on to the next control of the row, redrawn or not.
  await box.press('Tab');
  await settle(page);
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')),
    'Estimate at 95% of theoretical for Density as cast');
  const kept = await pin(page, 'rho_p');
  assert.deepEqual([kept.value, kept.provenance, kept.source], [1690, 'measured', { kind: 'test', ref: 'grain 3', note: '' }]);
  assert.deepEqual((await history(page, 'rho_p')).map((entry) => [entry.value, entry.why]), [[1700, 'replaced']]);

  // A figure typed over a fitted or a computed pin is literature; it drops an estimate.
  for (const provenance of ['fitted', 'computed']) {
    await page.evaluate((word) => pinProperty('cp_gas', { value: 2000, provenance: word, estimate: { method: 'm', mass_coverage: 0.5 } }), provenance);
    assert.equal(await row(page, 'cp_gas').locator('select').inputValue(), provenance);
    assert.match(await row(page, 'cp_gas').textContent(), /estimate covers 50\.0% of the mix/);
    await typeValue(page, 'cp_gas', '2100');
    const typed = await pin(page, 'cp_gas');
    assert.deepEqual([typed.value, typed.provenance, typed.source.kind, 'estimate' in typed], [2100, 'literature', 'citation', false]);
    assert.deepEqual(await row(page, 'cp_gas').locator('select option').allTextContents(),
      ['Measured', 'Literature', 'Estimated', 'Synthetic', 'Fictitious']);
    assert.doesNotMatch(await row(page, 'cp_gas').textContent(), /estimate covers/);
  }

  // The pulldown: measured gives a test source, fictitious a user one; no history entry.
  const before = (await history(page, 'rho_p')).length;
  for (const [word, kind] of [['measured', 'test'], ['fictitious', 'user'], ['literature', 'citation']]) {
    await row(page, 'rho_p').locator('select').selectOption(word);
    const now = await pin(page, 'rho_p');
    assert.deepEqual([now.provenance, now.source.kind, now.value], [word, kind, 1690]);
  }
  assert.equal((await history(page, 'rho_p')).length, before);

  // The source box stores as it is typed and keeps the caret.
  const source = row(page, 'rho_p').locator('input.prop-source');
  await source.fill('');
  await source.pressSequentially('lot 7');
  assert.equal((await pin(page, 'rho_p')).source.ref, 'lot 7');
  assert.equal(await source.evaluate((node) => node === document.activeElement), true);
  assert.deepEqual(host.pageErrors, []);
});

test("a figure typed over an estimate is the user's: literature, without the estimate's words", async (t) => {
  const host = await open(t);
  const { page } = host;
  await knsb(host);
  // Each offer of the potassium nitrate and sorbitol mix, and a figure a user types over it.
  const cases = [
    ['rho_p', '1700'],
    ['c_solid', '1300'],
    ['T_surface', '700'],
    ['surface_roughness_m', '0.0001'],
    ['lambda_gas', '0.2'],
  ];
  for (const [key, typed] of cases) {
    await row(page, key).locator('button.estimate').click();
    const offered = await pin(page, key);
    assert.equal(offered.provenance === 'estimated' || offered.provenance === 'computed', true, key);
    assert.notEqual(offered.source.ref, '', key);
    await typeValue(page, key, typed);
    const now = await pin(page, key);
    assert.deepEqual([now.value, now.provenance, now.source, 'estimate' in now], [Number(typed), 'literature', { kind: 'citation', ref: '', note: '' }, false], key);
    const published = await page.evaluate((name) => propertyQuantities()[name], key);
    assert.deepEqual([published.provenance, published.source], ['literature', { kind: 'citation', ref: '', note: '' }], key);
    assert.equal(await row(page, key).locator('input.prop-source').inputValue(), '', key);
  }
  // A figure of the user's own keeps its word and source when retyped.
  await page.evaluate(() => pinProperty('rho_p', { value: 1700, provenance: 'measured', source: { ref: 'grain 3' } }));
  await typeValue(page, 'rho_p', '1710');
  assert.deepEqual(await page.evaluate(() => [pinned.rho_p.provenance, pinned.rho_p.source.ref]), ['measured', 'grain 3']);
  assert.deepEqual(host.pageErrors, []);
});

test("impossible figures are refused in the field's own words, and nothing of them is published", async (t) => {
  const host = await open(t);
  const { page } = host;
  await knsb(host);
  const flame = await page.evaluate(() => fmtProp(computedValue('T_flame'), 1));
  const cases = [
    ['mu_gas', '-3', 'Gas viscosity at chamber temperature must be greater than 0. Outside this the value is impossible and Ombrel will not accept it.'],
    ['T_flame', '0', 'Flame temperature must be greater than 0. Outside this the value is impossible and Ombrel will not accept it.'],
    ['gamma', '1', 'Ratio of specific heats must be greater than 1. Outside this the value is impossible and Ombrel will not accept it.'],
    ['T_surface', '5000',
      `Burning-surface temperature must be less than flame temperature (${flame} K). Outside this the value is impossible and Ombrel will not accept it.`],
    ['rho_p', '173020',
      'Propellant density: 173020 kg/m3 is outside the plausible 800 to 2500 kg/m3. Ombrel refuses it unless you give a reason: write it in the source box.'],
  ];
  for (const [key, typed, words] of cases) {
    await typeValue(page, key, typed);
    assert.equal(await row(page, key).locator('.prop-refused').textContent(), words, key);
    assert.equal(await pin(page, key), null, key);
    assert.equal(key in (await page.evaluate(() => propertyQuantities())), false, key);
  }
  // A refused figure typed over a pin leaves the pin as it was; an accepted one clears the words.
  await typeValue(page, 'T_flame', '2000');
  await typeValue(page, 'T_flame', '-1');
  assert.equal((await pin(page, 'T_flame')).value, 2000);
  assert.equal(await row(page, 'T_flame').locator('input.prop-value').inputValue(), '2000');
  assert.equal(await row(page, 'T_flame').locator('.prop-refused').count(), 1);
  await typeValue(page, 'T_flame', '2100');
  assert.equal(await row(page, 'T_flame').locator('.prop-refused').count(), 0);

  // Outside the plausible range with a reason given in the source box, the figure stands.
  await row(page, 'rho_p').locator('input.prop-source').fill('tungsten-loaded, weighed and measured');
  await settle(page);
  assert.equal((await pin(page, 'rho_p')).value, 173020);
  assert.equal((await pin(page, 'rho_p')).source.ref, 'tungsten-loaded, weighed and measured');
  assert.equal(await row(page, 'rho_p').locator('.prop-refused').count(), 0);
  assert.deepEqual(host.pageErrors, []);
});

test('a synthetic pin makes the data fictitious: the banner, the weakest-input line and the export', async (t) => {
  const host = await open(t);
  const { page } = host;
  await knsb(host);
  await typeValue(page, 'T_surface', '900');
  await row(page, 'T_surface').locator('select').selectOption('synthetic');
  assert.equal(await page.isVisible('#notice-formulation'), true);
  assert.equal(await page.textContent('#notice-formulation'), NOTICE);
  assert.equal(await page.textContent('#property-floor'),
    `Weakest input: synthetic. A prediction built on this propellant is worth no more than that. ${NOTICE}`);
  assert.equal(await page.locator('#property-floor strong').textContent(), NOTICE);
  assert.equal(await page.evaluate(() => exportText().split('\n').includes(NOTICE)), true);

  await typeValue(page, 'T_surface', '');
  assert.equal(await page.isHidden('#notice-formulation'), true);
  assert.doesNotMatch(await page.textContent('#property-floor'), /FICTITIOUS/);
  assert.equal(await page.evaluate(() => floorIsFictitious()), false);
  assert.deepEqual(host.pageErrors, []);
});

test('the published map holds pins only; property figures print in fixed or exponent form', async (t) => {
  const host = await open(t);
  const { page } = host;
  await knsb(host);
  const published = await page.evaluate(() => {
    pinProperty('gamma', { value: 1.2, provenance: 'measured', source: { ref: 'T1', kind: 'citation' } });
    pinProperty('c_solid', { value: 1300, estimate: { method: 'ingredient_cp_mass_weighted', mass_coverage: 1 } });
    return propertyQuantities();
  });
  assert.deepEqual(Object.keys(published), ['gamma', 'c_solid']);
  const { updated, ...gamma } = published.gamma;
  assert.match(updated, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/);
  assert.deepEqual(gamma, {
    value: 1.2,
    unit: '1',
    provenance: 'measured',
    source: { kind: 'test', ref: 'T1', note: '' },
    computed: await page.evaluate(() => lastResult.chamber.gamma),
  });
  assert.equal('computed' in published.c_solid, false);
  assert.deepEqual(published.c_solid.estimate, { method: 'ingredient_cp_mass_weighted', mass_coverage: 1 });

  const printed = await page.evaluate(() =>
    [[0.00012, 1], [2500000, 1], [0, 4], [7.5e-5, 8], [1234.56, 1], [-0.00004, 4], [NaN, 1], [0.001, 5]].map(([value, d]) =>
      fmtProp(value, d)),
  );
  assert.deepEqual(printed, ['1.200e-4', '2.500e+6', '0.0000', '7.500e-5', '1,234.6', '-4.000e-5', '—', '0.00100']);
  assert.deepEqual(host.pageErrors, []);
});

test('pins and their history travel in the recipe file; New clears them; "__proto__" is an ordinary key', async (t) => {
  const host = await open(t);
  const { page } = host;
  await knsb(host);
  await page.fill('#recipe-name', 'Pinned');
  await typeValue(page, 'rho_p', '1700');
  await typeValue(page, 'rho_p', '1690');
  await row(page, 'rho_p').locator('select').selectOption('measured');

  const file = path.join(host.home, 'Documents', 'Pinned.omrec');
  host.dialogs('save_recipe', [file]);
  await page.click('#btn-save-menu');
  await page.click('#btn-save');
  await page.waitForFunction(() => $('status').textContent.startsWith('saved to '));
  const saved = JSON.parse(fs.readFileSync(file, 'utf8'));
  assert.equal(saved.properties.rho_p.value, 1690);
  assert.equal(saved.properties.rho_p.provenance, 'measured');
  assert.deepEqual(saved.property_history.rho_p.map((entry) => [entry.value, entry.why]), [[1700, 'replaced']]);

  await page.click('#btn-new');
  assert.deepEqual(await page.evaluate(() => [Object.keys(pinned), Object.keys(pinHistory)]), [[], []]);

  // The file comes back; a history entry without a finite value is dropped.
  saved.property_history.rho_p.unshift({ value: 'x', why: 'replaced' });
  fs.writeFileSync(file, JSON.stringify(saved));
  host.dialogs('open_recipe', [file]);
  await page.click('#btn-open');
  await page.waitForFunction(() => recipe.length === 2 && lastResult !== null && pinOf('rho_p') !== null);
  const opened = await page.evaluate(() => ({
    value: pinned.rho_p.value,
    history: pinHistory.rho_p.map((entry) => entry.value),
    shown: document.querySelector('#panel-properties tr[data-key="rho_p"] input.prop-value').value,
  }));
  assert.deepEqual(opened, { value: 1690, history: [1700], shown: '1690' });

  // A document read as JSON text, as the shell hands it over, may name "__proto__".
  const text = JSON.stringify(saved)
    .replace('"properties":{', '"properties":{"__proto__":{"value":1,"provenance":"measured"},')
    .replace('"property_history":{', '"property_history":{"__proto__":[{"value":2}],');
  const loaded = await page.evaluate(async (documentText) => {
    await loadRecipe(JSON.parse(documentText));
    return {
      keys: [Object.keys(pinned), Object.keys(pinHistory)],
      prototypes: [Object.getPrototypeOf(pinned), Object.getPrototypeOf(pinHistory)],
      saved: JSON.stringify(currentRecipe()).includes('"__proto__":{"value":1'),
    };
  }, text);
  assert.deepEqual(loaded, { keys: [['__proto__', 'rho_p'], ['__proto__', 'rho_p']], prototypes: [null, null], saved: true });
  assert.deepEqual(host.pageErrors, []);
});
