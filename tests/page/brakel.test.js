// The propellant record for Brakel as the page builds it from a real solve, its identity stamp and the
// firings' port mass flux.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { startedExcept } from './fixtures.js';
import { usePageHost } from './host.js';

const openPage = usePageHost();
const STARTUP = startedExcept('list_ingredients', 'list_propellants');

// Solves KNO3 and sorbitol 50/50 under a name and notes, with a kept law in force.
async function open(t, { valid_psi = null } = {}) {
  const host = await openPage(t, { answer: STARTUP });
  assert.equal(await host.startUpState(), 'done');
  const { result } = await host.command('list_ingredients');
  const id = (name) => result.find((entry) => entry.name === name).index;
  await host.page.evaluate(
    async ({ items, valid_psi }) => {
      recipe = items;
      $('recipe-name').value = 'Candy';
      $('recipe-notes').value = '  Cast hot  ';
      renderRecipe();
      await runSolve();
      loadLaws([{ id: 'law_k', a: 0.0665, n: 0.319, provenance: 'literature', valid_psi }], 'law_k');
    },
    { items: [{ index: id('POTASSIUM NITRATE'), grams: 50 }, { index: id('SORBITOL'), grams: 50 }], valid_psi },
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
