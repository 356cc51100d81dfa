// The BurnSim 4 and openMotor cards of the Export view against the real burnsim_add, burnsim_save and
// openmotor_add: what each sends for solved KNSB, the status lines, and the replace state that an
// "exists" answer arms and any redraw disarms.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { startedExcept } from './fixtures.js';
import { usePageHost } from './host.js';
import { loadPageScript } from './script.js';

const script = loadPageScript();
const openPage = usePageHost();
const STARTUP = startedExcept('list_ingredients', 'list_propellants');
const JUDGE = fileURLToPath(new URL('../tools/openmotor_judge.py', import.meta.url));
const KNSB_LAW = {
  id: 'law_knsb', label: 'KNSB strand law', a: 0.0665, n: 0.319, r2: 0.991, valid_psi: [500, 1500],
  tests: ['T1', 'T2', 'T3'], tests_used: 3, provenance: 'fitted',
};
// The default library openMotor 0.6.0 writes on its first start, written by openMotor's own code.
const OPENMOTOR_LIBRARY = fs.readFileSync(new URL('../fixtures/openmotor/propellants.yaml', import.meta.url), 'utf8');

async function open(t, options = {}) {
  const host = await openPage(t, { answer: STARTUP, ...options });
  assert.equal(await host.startUpState(), 'done');
  return host;
}

// Potassium nitrate and sorbitol 65/35 under a name, solved at the default conditions, with a kept
// law in force (none with `law` null); the Export view shown.
async function exportKnsb(host, { name = 'KNSB 65/35', law = KNSB_LAW, sorbitol = 35 } = {}) {
  const { result } = await host.command('list_ingredients');
  const index = (ingredient) => result.find((entry) => entry.name === ingredient).index;
  const items = [{ index: index('POTASSIUM NITRATE'), grams: 65 }, { index: index('SORBITOL'), grams: sorbitol }];
  await host.page.evaluate(
    async ({ items, name, law }) => {
      recipe = items;
      $('recipe-name').value = name;
      renderRecipe();
      await runSolve();
      loadLaws(law ? [law] : [], law ? law.id : 'live');
      showView('export');
    },
    { items, name, law },
  );
  assert.ok(await host.page.evaluate(() => lastResult !== null), 'the recipe solved');
}

const text = (page, id) => page.evaluate((element) => $(element).textContent, id);

async function shoot(host, card, name) {
  const file = path.join(host.home, name);
  await host.page.locator(`#${card}`).screenshot({ path: file });
  if (process.env.OMBREL_SHOTS) fs.copyFileSync(file, path.join(process.env.OMBREL_SHOTS, name));
}

test('the openMotor coefficient: four significant digits, plain from 1e-6 to 9999, else a signed exponent', () => {
  const cases = [
    [1.0072e-4, '0.0001007'],
    [5e-8, '5.000e-8'],
    [9.99996e-7, '0.000001000'],
    [1.2346e-6, '0.000001235'],
    [1234.5, '1,235'],
    [12345, '1.235e+4'],
    [0.35, '0.3500'],
  ];
  for (const [value, wanted] of cases) assert.equal(script(`openmotorCoefficientText(${value})`), wanted, String(value));
});

test('the BurnSim card sends the solve and the law, and Update follows an "exists" until the next redraw', async (t) => {
  const host = await open(t);
  const { page } = host;
  await exportKnsb(host);
  assert.equal(await text(page, 'bs-values'),
    'Will send: c* 2,991 ft/s · density 0.0668 lb/in³ · gamma 1.1369 · molecular weight 35.41 · a 0.06650, n 0.3190');

  const list = path.join(host.home, 'Documents', 'burnsim4_propellants.xml');
  let call = await host.clickAndSettle('#bs-add', 'burnsim_add');
  assert.equal(await text(page, 'bs-status'),
    `BurnSim 4's propellant list was not found (${list}). Run BurnSim 4 once, or use Save as file.`);
  assert.equal(fs.existsSync(list), false);

  const original = '<?xml version="1.0"?>\r\n<Propellants>\r\n</Propellants>\r\n';
  fs.writeFileSync(list, original);
  call = await host.clickAndSettle('#bs-add', 'burnsim_add');
  assert.equal(call.args.replace, false);
  assert.equal(await text(page, 'bs-status'),
    'Added "KNSB 65/35" to BurnSim 4. Start BurnSim and choose it on the Propellant tab.');
  assert.match(fs.readFileSync(list, 'utf8'),
    / CStar="2990.5" A="0.0665" N="0.319" Density="0.06675" SpecificHeatRatio="1.1369" MolarMass="35.406">/);
  assert.equal(fs.readFileSync(`${list}.bak`, 'utf8'), original);
  assert.equal(call.args.propellant.notes,
    'From Ombrel: 65.0% Potassium nitrate, 35.0% Sorbitol. Ideal c* 2,991 ft/s at 1,000 psi. ' +
      'Burn rate fitted to 3 firings (R² 0.991).');

  await host.clickAndSettle('#bs-add', 'burnsim_add');
  assert.equal(await text(page, 'bs-status'),
    'BurnSim 4 already has a propellant named "KNSB 65/35". Click Update to replace its values, or rename the recipe to add it as a new one.');
  assert.equal(await text(page, 'bs-add'), 'Update in BurnSim 4');
  await shoot(host, 'bs-card', 'burnsim-card.png');
  call = await host.clickAndSettle('#bs-add', 'burnsim_add');
  assert.equal(call.args.replace, true);
  assert.equal(await text(page, 'bs-status'), 'Updated "KNSB 65/35" in BurnSim 4. Its notes and burn rate data were kept.');
  assert.equal(await text(page, 'bs-add'), 'Add to BurnSim 4');

  // Armed again, then a new solve: the card drawn anew is disarmed.
  await host.clickAndSettle('#bs-add', 'burnsim_add');
  assert.equal(await text(page, 'bs-add'), 'Update in BurnSim 4');
  await exportKnsb(host, { sorbitol: 36 });
  assert.equal(await text(page, 'bs-add'), 'Add to BurnSim 4');
  assert.equal(await text(page, 'bs-status'), '');
  assert.deepEqual(host.pageErrors, []);
});

test('the BurnSim card: the name check, its own efficiency, and a one-entry file', async (t) => {
  const host = await open(t);
  const { page } = host;
  await exportKnsb(host, { name: '  ', law: null });
  assert.match(await text(page, 'bs-values'), / · no burn rate \(a and n sent as 0; set them in BurnSim\)$/);
  await host.clickAndSettle('#bs-add', 'burnsim_add');
  assert.equal(await text(page, 'export-error'),
    'Give the recipe a name on the Formulation page first; BurnSim lists propellants by name.');

  // The card's own efficiency: out of range it stops the card, at 95 % it derates the c* sent.
  await page.evaluate(() => {
    $('recipe-name').value = 'KN/SB: test?';
  });
  await page.check('#bs-eff-own');
  await page.fill('#bs-eff', '0');
  assert.equal(await text(page, 'bs-values'), 'c* efficiency must be between 1 and 100 percent.');
  await page.click('#bs-add');
  assert.equal(await text(page, 'export-error'), 'c* efficiency must be between 1 and 100 percent.');
  await page.fill('#bs-eff', '95');
  assert.match(await text(page, 'bs-values'), /^Will send: c\* 2,841 ft\/s · /);

  const file = path.join(host.home, 'saved burnsim.xml');
  host.dialogs('burnsim_save', [file]);
  const call = await host.clickAndSettle('#bs-save', 'burnsim_save');
  assert.equal(call.args.suggested, 'KN-SB- test- burnsim.xml');
  assert.match(call.args.propellant.notes, / at 1,000 psi, sent at 95%\. Burn rate not characterized: a and n are zero\.$/);
  assert.equal(await text(page, 'bs-status'), `Saved to ${file}`);
  assert.equal(await page.isHidden('#export-error'), true);
  assert.match(fs.readFileSync(file, 'utf8'),
    /^<Propellants><Propellant Name="KN\/SB: test\?" CStar="2841" A="0" N="0" [^>]*><Notes>From Ombrel: [^<]*<\/Notes><\/Propellant><\/Propellants>$/);

  host.dialogs('burnsim_save', [null]);
  await host.clickAndSettle('#bs-save', 'burnsim_save');
  assert.equal(await text(page, 'bs-status'), `Saved to ${file}`);
  assert.deepEqual(host.pageErrors, []);
});

test('the openMotor card shows the c* openMotor will find, and adds, finds and replaces its entry', async (t) => {
  const host = await open(t);
  const { page } = host;
  await exportKnsb(host, { law: null });
  assert.equal(await text(page, 'om-values'), 'openMotor needs a burn rate. Fit one on the Burn Rate page first.');
  assert.equal(await page.isDisabled('#om-add'), true);

  await exportKnsb(host);
  assert.equal(await page.isDisabled('#om-add'), false);
  assert.equal(await text(page, 'om-values'),
    'Will send: density 1,848 kg/m³ · a 0.0001007 m/(s·Paⁿ), n 0.3190 · specific heat ratio 1.1369 · ' +
      'combustion temperature 1,602 K · molar mass 35.406 g/mol · burn rate valid from 500 psi to 1,500 psi. ' +
      'openMotor works out c* itself from these values: about 3,164 ft/s, against 2,991 ft/s here. ' +
      'Set losses with the nozzle efficiency in openMotor.');

  const library = path.join(host.home, '.local/share/openMotor/propellants.yaml');
  await host.clickAndSettle('#om-add', 'openmotor_add');
  assert.equal(await text(page, 'om-status'),
    `openMotor's propellant library was not found (${library}). Install openMotor and run it once.`);
  assert.equal(fs.existsSync(path.dirname(library)), false);

  fs.mkdirSync(path.dirname(library), { recursive: true });
  fs.writeFileSync(library, OPENMOTOR_LIBRARY);
  await host.clickAndSettle('#om-add', 'openmotor_add');
  assert.equal(await text(page, 'om-status'),
    'Added "KNSB 65/35" to openMotor. Start openMotor and choose it under Edit, Propellant.');
  execFileSync('python3', [JUDGE, library, '--entry', 'KNSB 65/35']);
  assert.equal(fs.readFileSync(`${library}.bak`, 'utf8'), OPENMOTOR_LIBRARY);

  await host.clickAndSettle('#om-add', 'openmotor_add');
  assert.equal(await text(page, 'om-status'),
    'openMotor already has a propellant named "KNSB 65/35". Click Update to replace it, or rename the recipe to add it as a new one.');
  assert.equal(await text(page, 'om-add'), 'Update in openMotor');
  await shoot(host, 'om-card', 'openmotor-card.png');

  // A failed call leaves the armed button and the status line as they were.
  const status = await text(page, 'om-status');
  host.fail('openmotor_add', 'Could not write openMotor\'s propellant library: Permission denied');
  await host.clickAndSettle('#om-add', 'openmotor_add');
  assert.equal(await text(page, 'export-error'), 'Could not write openMotor\'s propellant library: Permission denied');
  assert.equal(await text(page, 'om-add'), 'Update in openMotor');
  assert.equal(await text(page, 'om-status'), status);
  host.restore('openmotor_add');

  const call = await host.clickAndSettle('#om-add', 'openmotor_add');
  assert.equal(call.args.replace, true);
  assert.equal(await page.isHidden('#export-error'), true);
  assert.equal(await text(page, 'om-status'), 'Replaced "KNSB 65/35" in openMotor\'s library.');
  assert.equal(await text(page, 'om-add'), 'Add to openMotor');
  execFileSync('python3', [JUDGE, library, '--entry', 'KNSB 65/35']);
  assert.deepEqual(host.pageErrors, []);
});

test('the openMotor card: an open range is refused, SI units, Kn-estimated pressures; both cards in the dark', async (t) => {
  const host = await open(t, { colorScheme: 'dark' });
  const { page } = host;
  await exportKnsb(host, { law: { ...KNSB_LAW, valid_psi: null, provenance: 'estimated', estimated_eff: 95 } });
  assert.match(await text(page, 'om-values'), / The burn rate pressures were estimated from Kn, not measured\.$/);
  await host.clickAndSettle('#om-add', 'openmotor_add');
  assert.equal(await text(page, 'export-error'), 'The highest pressure is above the 70 MPa openMotor accepts.');
  assert.equal(await text(page, 'om-add'), 'Add to openMotor');

  await page.evaluate(() => {
    burn.derived = [
      { ok: true, pressure_psi: 600 },
      { ok: false, pressure_psi: 5000 },
      { ok: true, pressure_psi: 1450 },
    ];
    setUnitSystem('si', false);
  });
  assert.match(await text(page, 'om-values'),
    /burn rate valid from 4\.14 MPa to 10\.00 MPa\. openMotor works out c\* itself from these values: about 965 m\/s, against 912 m\/s here\./);
  await shoot(host, 'om-card', 'openmotor-card-dark.png');
  await page.check('#bs-eff-own');
  await shoot(host, 'bs-card', 'burnsim-card-dark.png');
  assert.deepEqual(host.pageErrors, []);
});
