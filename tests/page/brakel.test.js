// The propellant record for Brakel as the page builds it from a real solve, its identity stamp, the
// firings' port mass flux, and the Brakel card of the Export view with its name question.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { startedExcept } from './fixtures.js';
import { usePageHost } from './host.js';
import { loadPageScript } from './script.js';

const openPage = usePageHost();
const STARTUP = startedExcept('list_ingredients', 'list_propellants');

// Solves KNO3 and sorbitol 50/50 under a name and notes, with a kept law in force (none with `law` false).
async function open(t, { valid_psi = null, law = true } = {}) {
  const host = await openPage(t, { answer: STARTUP });
  assert.equal(await host.startUpState(), 'done');
  const { result } = await host.command('list_ingredients');
  const id = (name) => result.find((entry) => entry.name === name).index;
  await host.page.evaluate(
    async ({ items, valid_psi, law }) => {
      recipe = items;
      $('recipe-name').value = 'Candy';
      $('recipe-notes').value = '  Cast hot  ';
      renderRecipe();
      await runSolve();
      if (law) loadLaws([{ id: 'law_k', a: 0.0665, n: 0.319, provenance: 'literature', valid_psi }], 'law_k');
    },
    { items: [{ index: id('POTASSIUM NITRATE'), grams: 50 }, { index: id('SORBITOL'), grams: 50 }], valid_psi, law },
  );
  assert.ok(await host.page.evaluate(() => lastResult !== null), 'the recipe solved');
  return host;
}

// Firing rows whose derived values are set directly: the fit is not what these tests are about.
function setFirings(page, entries) {
  return page.evaluate((list) => {
    burn.rows = list.map(() => ({ od: 1, core: 0.3, length: 2, count: 1, time: 1, pressure: 0 }));
    burn.derived = list.map((entry) => ({ ok: entry !== null, ...(entry ?? {}) }));
  }, entries);
}

test('brakelPropellant: keys in order, pins over the solve, pressure range and notes', async (t) => {
  const host = await open(t);
  const { page } = host;
  await setFirings(page, []);
  const record = await page.evaluate(() => brakelPropellant());
  assert.deepEqual(Object.keys(record), [
    'name', 'density_g_cc', 'a', 'n', 'gamma', 'chamber_t_k', 'molar_mass', 'min_pressure_psi', 'max_pressure_psi',
    'properties', 'burn_rate_laws', 'erosive_sets', 'gas_estimated', 'cstar_ft_s', 'cstar_efficiency', 'gas',
    'composition', 'burn_law_estimated', 'tests', 'notes',
  ]);
  assert.equal(record.name, 'Candy');
  assert.deepEqual([record.min_pressure_psi, record.max_pressure_psi], [0, 1e9 / 6894.757293168]);
  assert.ok(Math.abs(record.max_pressure_psi - 145037.74) < 0.01);
  assert.equal(record.notes, 'Cast hot\n50% Potassium nitrate, 50% Sorbitol');
  assert.equal(record.burn_rate_laws.length, 1);
  assert.equal(record.composition.ingredients.length, 2);
  assert.deepEqual(Object.keys(record.gas.chamber), [
    'viscosity', 'conductivity', 'prandtl', 'cp', 'gas_molar_mass', 'condensed_mass_fraction',
  ]);

  // Pins: rho_p reaches the density even when the solve does not know it; lambda_gas never reaches the gas.
  const pinned = await page.evaluate(() => {
    lastResult = { ...lastResult, density_known: false };
    const pins = { rho_p: 1700, lambda_gas: 9, mu_gas: 1e-4, T_flame: 1500, cstar: 900 };
    globalThis.effective = (key) => (key in pins ? { value: pins[key], pinned: true } : null);
    try {
      return brakelPropellant();
    } finally {
      delete globalThis.effective;
    }
  });
  assert.equal(pinned.density_g_cc, 1.7);
  assert.equal(pinned.chamber_t_k, 1500);
  assert.equal(pinned.gas.chamber.viscosity, 1e-4);
  assert.equal(pinned.gas.chamber.conductivity, record.gas.chamber.conductivity);
  assert.equal(pinned.cstar_ft_s, 900 / 0.3048);

  // One usable firing and a law without a range: one pressure twice. Flux 0 is none.
  await setFirings(page, [{ pressure_psi: 600, rate_in_s: 0.4 }, null, { pressure_psi: 700, rate_in_s: 0.45 }]);
  const fired = await page.evaluate(() => brakelPropellant([0, 5, 2.5]));
  assert.deepEqual([fired.min_pressure_psi, fired.max_pressure_psi], [600, 700]);
  assert.deepEqual(fired.tests, [
    { pressure_psi: 600, rate_in_s: 0.4, mass_flux_lb_in2_s: null },
    { pressure_psi: 700, rate_in_s: 0.45, mass_flux_lb_in2_s: 2.5 },
  ]);
  await setFirings(page, [{ pressure_psi: 600, rate_in_s: 0.4 }]);
  const single = await page.evaluate(() => brakelPropellant());
  assert.deepEqual([single.min_pressure_psi, single.max_pressure_psi], [600, 600]);

  assert.equal(await page.evaluate(() => ((lastResult = null), brakelPropellant())), null);
});

test('stampForExport: one fingerprint per state, the revision moves only on a change, commit keeps it', async (t) => {
  const host = await open(t, { valid_psi: [300, 1200] });
  const answer = await host.page.evaluate(() => {
    markSaved();
    const first = brakelPropellant();
    const same = stampForExport(brakelPropellant());
    const out = { uncommitted: [recipeId, recipeRevision, recipeExportHash] };
    same.commit(7);
    out.committed = [recipeId === same.propellant.id, recipeRevision, recipeExportHash === exportHash(JSON.stringify(first))];
    out.noteAfterCommit = identityNote();
    const again = stampForExport(brakelPropellant());
    out.unchanged = [again.propellant.revision, again.propellant.id === same.propellant.id];
    $('recipe-notes').value = 'changed';
    const changed = stampForExport(brakelPropellant());
    out.changed = changed.propellant.revision;
    changed.commit();
    out.afterPlainCommit = recipeRevision;
    out.keys = Object.keys(changed.propellant).slice(-2);
    markSaved();
    out.noteSaved = identityNote();
    return out;
  });
  assert.deepEqual(answer.uncommitted, [null, 0, '']);
  assert.deepEqual(answer.committed, [true, 7, true]);
  assert.equal(answer.noteAfterCommit, ' Revision 7; save the recipe to keep it with this propellant.');
  assert.deepEqual(answer.unchanged, [7, true]);
  assert.equal(answer.changed, 8);
  assert.equal(answer.afterPlainCommit, 8);
  assert.deepEqual(answer.keys, ['id', 'revision']);
  assert.equal(answer.noteSaved, ' Revision 8.');
});

test('firingMassFlux: nothing without rows, nulls without a density or when the command fails', async (t) => {
  const host = await open(t);
  const { page } = host;
  await setFirings(page, []);
  assert.deepEqual(await page.evaluate(() => firingMassFlux()), []);

  await setFirings(page, [{ pressure_psi: 600, rate_in_s: 0.4 }, null]);
  const before = host.callsOf('burn_mass_flux').length;
  const unknown = await page.evaluate(async () => {
    const kept = lastResult;
    lastResult = { ...lastResult, density_known: false };
    try {
      return await firingMassFlux();
    } finally {
      lastResult = kept;
    }
  });
  assert.deepEqual(unknown, [null, null]);
  assert.equal(host.callsOf('burn_mass_flux').length, before);

  const fluxes = await page.evaluate(() => firingMassFlux());
  assert.equal(fluxes.length, 2);
  assert.ok(fluxes[0] > 0);
  host.fail('burn_mass_flux', 'No flux');
  assert.deepEqual(await page.evaluate(() => firingMassFlux()), [null, null]);
});

test('a pin and an erosive set without stamps give the same record text on every build', async (t) => {
  const host = await open(t);
  const answer = await host.page.evaluate(async () => {
    pinned.rho_p = { value: 1700, provenance: 'measured', source: { kind: 'test', ref: 'T1', note: '' } };
    erosiveSets['M-LR'] = {
      params: { alpha: 0.5 },
      provenance: 'literature',
      source: { kind: 'citation', ref: '', note: '' },
      tests: [],
      updated: '',
    };
    const first = JSON.stringify(brakelPropellant());
    await new Promise((resolve) => setTimeout(resolve, 5));
    const record = brakelPropellant();
    return [first === JSON.stringify(record), 'updated' in record.properties.rho_p, 'updated' in record.erosive_sets[0]];
  });
  assert.deepEqual(answer, [true, false, false]);
});

test('the page record publishes through the real commands and keeps its revision when unchanged', async (t) => {
  const host = await open(t, { valid_psi: [300, 1200] });
  const record = await host.page.evaluate(() => stampForExport(brakelPropellant()).propellant);
  const first = await host.command('brakel_library_add', { propellant: record });
  assert.equal(first.error, undefined, first.error);
  assert.equal(first.result.revision, 1);
  assert.equal(first.result.path, path.join(host.home, 'Documents', 'Velmora', 'Propellants', 'Candy.vmprop'));
  const again = await host.command('brakel_library_add', { propellant: { ...record, revision: 4 } });
  assert.deepEqual([again.result.revision, again.result.replaced, again.result.name_taken_by], [1, [], null]);
  const stored = JSON.parse(fs.readFileSync(first.result.path, 'utf8'));
  assert.equal(stored.generator, stored.propellant.source);
  assert.match(stored.generator, /^Ombrel \d+\.\d+\.\d+$/);

  const refused = await host.command('brakel_library_add', { propellant: { ...record, id: undefined } });
  assert.equal(refused.error, 'A propellant must carry an id before it is published.');
});

// ---- The Brakel card ------------------------------------------------------------------------------

test('the values sentence: numbers, unknowns, plural, units and the three additions', () => {
  const script = loadPageScript();
  const GAS = ' Also the gas viscosity, thermal conductivity, Prandtl number and heat capacity at the chamber, throat' +
    ' and exit, which Brakel needs for erosive burning.';
  const base = {
    density_g_cc: 1.8, a: 0.0665, n: 0.319, gamma: 1.1362, chamber_t_k: 1600.4, molar_mass: 39.8764,
    cstar_ft_s: 3000, cstar_efficiency: 0.95, tests: [{}, {}], min_pressure_psi: 300, max_pressure_psi: 1200,
    gas: { chamber: {} }, burn_law_estimated: false,
  };
  const cases = [
    [
      'everything known, imperial',
      {},
      { units: 'imperial', id: null },
      'Will save: density 1,800 kg/m³ · a 0.0001007 m/(s·Paⁿ), n 0.3190 · specific heat ratio 1.1362 · combustion' +
        ' temperature 1,600 K · molar mass 39.876 g/mol · ideal c* 914 m/s at 95% efficiency · 2 test firings from' +
        ` 300 psi to 1,200 psi.${GAS}`,
    ],
    [
      'unknowns, one firing, metric, published, estimated',
      { density_g_cc: 0, cstar_ft_s: null, cstar_efficiency: 0.925, a: 0.0001, n: 0.7, tests: [{}], gas: null, burn_law_estimated: true },
      { units: 'si', id: 'vmp_0123456789abcdef01234567', revision: 3 },
      'Will save: density unknown · a 5.222e-9 m/(s·Paⁿ), n 0.7000 · specific heat ratio 1.1362 · combustion' +
        ' temperature 1,600 K · molar mass 39.876 g/mol · ideal c* unknown at 92.5% efficiency · 1 test firing from' +
        ' 2.07 MPa to 8.27 MPa. Already in the library as revision 3. The burn rate pressures were estimated from Kn,' +
        ' not measured.',
    ],
    [
      'no firings, a gas without a chamber station',
      { tests: [], gas: { chamber: null, throat: {} } },
      { units: 'imperial', id: null },
      'Will save: density 1,800 kg/m³ · a 0.0001007 m/(s·Paⁿ), n 0.3190 · specific heat ratio 1.1362 · combustion' +
        ' temperature 1,600 K · molar mass 39.876 g/mol · ideal c* 914 m/s at 95% efficiency · 0 test firings from' +
        ' 300 psi to 1,200 psi.',
    ],
  ];
  for (const [label, change, state, expected] of cases) {
    script(`unitSystem = ${JSON.stringify(state.units)}; recipeId = ${JSON.stringify(state.id)}; recipeRevision = ${state.revision ?? 0};`);
    const record = { ...base, ...change };
    assert.equal(script(`brakelValuesText(${JSON.stringify(record)})`), expected, label);
  }
});

// The Export view with the card drawn.
async function showExport(host) {
  await host.page.evaluate(() => showView('export'));
}

// Clicks a card button and waits until the page has dealt with the answer of the command's `count`th call.
async function clickFor(host, button, command, count) {
  await host.page.click(`#${button}`);
  await host.waitForCalls(command, count, 30_000);
  return host.settle(host.callsOf(command)[count - 1]);
}

function cardState(page) {
  return page.evaluate(() => ({
    values: $('bk-values').textContent,
    status: $('bk-status').textContent,
    disabled: [$('bk-library').disabled, $('bk-save').disabled],
    error: $('export-error').hidden ? null : $('export-error').textContent,
  }));
}

test('the card: empty before a solve, asks for a law, counts firings and redraws on a unit switch', async (t) => {
  const empty = await openPage(t, { answer: STARTUP });
  await showExport(empty);
  assert.deepEqual(await cardState(empty.page), { values: '', status: '', disabled: [true, true], error: null });

  const host = await open(t, { law: false });
  await showExport(host);
  assert.deepEqual(await cardState(host.page), {
    values: 'Brakel needs a burn rate. Fit one on the Burn Rate page first.',
    status: '',
    disabled: [true, true],
    error: null,
  });

  await host.page.evaluate(() => {
    loadLaws([{ id: 'law_k', a: 0.0665, n: 0.319, provenance: 'literature', valid_psi: [300, 1200] }], 'law_k');
    burn.derived = [{ ok: true, pressure_psi: 600, rate_in_s: 0.4 }];
    renderExport();
    $('bk-status').textContent = 'an earlier outcome';
  });
  const imperial = await cardState(host.page);
  assert.deepEqual(imperial.disabled, [false, false]);
  assert.match(imperial.values, /^Will save: density .* · 1 test firing from 300 psi to 1,200 psi\. Also the gas/);

  await host.page.selectOption('#unit-system', 'si');
  const metric = await cardState(host.page);
  assert.equal(metric.status, '');
  assert.match(metric.values, / · 1 test firing from 2\.07 MPa to 8\.27 MPa\. /);
});

test('adding to the library: status with the revision, a name held by another propellant, Escape and Replace it', async (t) => {
  const host = await open(t, { valid_psi: [300, 1200] });
  const { page } = host;
  await page.evaluate(() => markSaved());
  await showExport(host);
  const folder = path.join(host.home, 'Documents', 'Velmora', 'Propellants');
  const file = path.join(folder, 'Candy.vmprop');

  // Another propellant under the name: asked, and nothing is committed when the user declines.
  fs.mkdirSync(folder, { recursive: true });
  const foreign = JSON.stringify({
    format: 'velmora.propellant',
    version: 3,
    generator: 'Brakel 2.0',
    propellant: { id: 'vmp_ffffffffffffffffffffffff', revision: 4, name: 'Candy' },
  });
  fs.writeFileSync(file, foreign);
  const DECLINED =
    'Nothing was added: the library already has a different propellant called "Candy". Rename this recipe on the' +
    ' Formulation page, then add it again.';
  const asked = await clickFor(host, 'bk-library', 'brakel_library_add', 1);
  assert.equal(asked.result.name_taken_by.revision, 4);
  await page.waitForSelector('#name-dialog[open]');
  assert.match(await page.textContent('#name-text'), /propellant called "Candy" \(revision 4\), and it is a different one/);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'name-cancel');
  await page.click('#name-cancel');
  await page.waitForFunction((text) => $('bk-status').textContent === text, DECLINED);
  assert.equal(await page.evaluate(() => $('name-dialog').open), false);

  await clickFor(host, 'bk-library', 'brakel_library_add', 2);
  await page.waitForSelector('#name-dialog[open]');
  await page.keyboard.press('Escape');
  await page.waitForFunction((text) => $('bk-status').textContent === text, DECLINED);
  assert.deepEqual(await page.evaluate(() => [recipeId, recipeRevision]), [null, 0]);
  assert.equal(fs.readFileSync(file, 'utf8'), foreign);
  assert.equal(host.callsOf('brakel_library_add').length, 2);

  await clickFor(host, 'bk-library', 'brakel_library_add', 3);
  await page.waitForSelector('#name-dialog[open]');
  await page.click('#name-replace');
  const replaced = await host.waitForCalls('brakel_library_add', 4, 30_000);
  assert.equal(replaced[3].args.replaceOther, true);
  const ADDED = `Added to the Brakel library: ${file}. Revision 1; save the recipe to keep it with this propellant.`;
  await page.waitForFunction((text) => $('bk-status').textContent === text, ADDED);
  const stored = JSON.parse(fs.readFileSync(file, 'utf8'));
  const card = await cardState(page);
  assert.equal(stored.propellant.id, await page.evaluate(() => recipeId));
  assert.equal(stored.propellant.revision, 1);
  assert.match(card.values, / Already in the library as revision 1\.$/);

  // A rename leaves the old copy to be replaced, and the status names it.
  await page.evaluate(() => {
    $('recipe-name').value = 'Candy 2';
  });
  await clickFor(host, 'bk-library', 'brakel_library_add', 5);
  await page.waitForFunction(() => $('bk-status').textContent.startsWith('Added'));
  assert.equal(
    await page.textContent('#bk-status'),
    `Added to the Brakel library: ${path.join(folder, 'Candy 2.vmprop')}. It replaced Candy.vmprop, the same` +
      ' propellant under its old name. Revision 2; save the recipe to keep it with this propellant.',
  );
  assert.deepEqual(fs.readdirSync(folder), ['Candy 2.vmprop']);

  // A failure goes to the error line and leaves the status as it was.
  const before = await page.textContent('#bk-status');
  host.fail('brakel_library_add', 'Could not write x.tmp: Permission denied');
  await clickFor(host, 'bk-library', 'brakel_library_add', 6);
  const failed = await cardState(page);
  assert.deepEqual([failed.error, failed.status], ['Could not write x.tmp: Permission denied', before]);
  assert.equal(await page.evaluate(() => recipeRevision), 2);
});

test('saving for Brakel: the suggested name, a cancelled dialog commits nothing, a save keeps the revision', async (t) => {
  const host = await open(t, { valid_psi: [300, 1200] });
  const { page } = host;
  await page.evaluate(() => {
    $('recipe-name').value = 'Candy: hot/cast';
    markSaved();
  });
  await showExport(host);
  await page.evaluate(() => {
    $('bk-status').textContent = 'kept';
  });

  host.dialogs('brakel_save', [null]);
  const cancelled = await clickFor(host, 'bk-save', 'brakel_save', 1);
  assert.deepEqual([cancelled.result, cancelled.saveDialogs], [null, ['Candy- hot-cast.vmprop']]);
  assert.deepEqual(await page.evaluate(() => [recipeId, recipeRevision, $('bk-status').textContent]), [null, 0, 'kept']);

  const file = path.join(host.folder, 'shared.vmprop');
  host.dialogs('brakel_save', [file]);
  await clickFor(host, 'bk-save', 'brakel_save', 2);
  assert.equal(
    await page.textContent('#bk-status'),
    `Saved to ${file}. Revision 1; save the recipe to keep it with this propellant.`,
  );
  const saved = JSON.parse(fs.readFileSync(file, 'utf8'));
  assert.equal(saved.propellant.id, await page.evaluate(() => recipeId));
  assert.equal(saved.propellant.revision, 1);
  assert.match(await page.textContent('#bk-values'), / Already in the library as revision 1\.$/);
});
