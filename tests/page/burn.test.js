// The Burn Rate page and its Kn card against the real ballistics commands: firings measured or
// estimated from Kn, the fit's tiles and chart, the erosive-burning line, the unit switch, Clear all,
// the throat design, and the hooks the Formulation view calls.
import assert from 'node:assert/strict';
import path from 'node:path';
import { test } from 'node:test';
import { startedExcept } from './fixtures.js';
import { usePageHost } from './host.js';
import { assertPicture, pictureFolder } from './pictures.js';

const openPage = usePageHost();
const STARTUP = startedExcept('list_ingredients', 'list_propellants');

async function open(t, options = {}) {
  const host = await openPage(t, { answer: STARTUP, ...options });
  assert.equal(await host.startUpState(), 'done');
  return host;
}

async function showBurn(page) {
  await page.click('button.nav[data-view="burn"]');
}

// Adds a firing and types its values, box by box, as a user would.
async function addFiring(page, values) {
  await page.click('#burn-add');
  const row = page.locator('#burn-table tbody tr').last();
  for (const [key, value] of Object.entries(values)) await row.locator(`input[data-key="${key}"]`).fill(String(value));
}

// Switches the unit system and waits until the table is drawn again in the new units: the redraw follows
// the refit, which waits its turn behind the settings being stored.
async function switchUnits(page, units) {
  await page.selectOption('#unit-system', units);
  const header = units === 'si' ? 'Chamber pressure (MPa)' : 'Chamber pressure (psi)';
  await page.waitForFunction(
    (text) => $('burn-table').querySelector('thead th.col-pressure')?.textContent === text,
    header,
  );
}

// Refits once more and draws: whatever refits are still in flight are older and write nothing, so the
// page then shows the answer for the rows as they stand.
async function settled(page) {
  await page.evaluate(async () => {
    await fitBurn();
    renderBurnOutputs();
  });
}

function outputs(page, key) {
  return page.$$eval(`#burn-table tbody [data-out="${key}"]`, (cells) =>
    cells.map((cell) => ({ main: cell.firstChild?.nodeType === 3 ? cell.firstChild.textContent : '', sub: cell.querySelector('.sub')?.textContent ?? '' })),
  );
}

function tiles(page, container) {
  return page.$$eval(`#${container} .tile`, (all) =>
    all.map((tile) => ({
      label: tile.querySelector('.k').textContent,
      value: tile.querySelector('.v').textContent,
      unit: tile.querySelector('.u')?.textContent ?? '',
      sub: tile.querySelector('.s')?.textContent ?? '',
    })),
  );
}

// Types the Formulation page's c* efficiency, in its model settings.
async function setCstarEfficiency(page, percent) {
  await page.click('button.nav[data-view="formulation"]');
  if (!(await page.evaluate(() => $('model-settings').open))) await page.click('#model-settings summary');
  await page.fill('#eff-cstar', String(percent));
}

// Solves potassium nitrate and sorbitol 65/35 on the Formulation page.
async function solveKnsb(host) {
  const { result } = await host.command('list_ingredients');
  const id = (name) => result.find((ingredient) => ingredient.name === name).index;
  const { page } = host;
  await page.click('button.nav[data-view="formulation"]');
  for (const [at, [name, grams]] of [['POTASSIUM NITRATE', 65], ['SORBITOL', 35]].entries()) {
    await page.evaluate((index) => addIngredient(index), id(name));
    await page.locator('#recipe tbody input').nth(at).fill(String(grams));
  }
  await page.waitForFunction(() => lastResult !== null && solveTimer === null);
}

test('measured firings: rates from the web, the fit tiles and chart, and the messages of unusable rows', async (t) => {
  const host = await open(t);
  const { page } = host;
  await showBurn(page);
  assert.equal(await page.isVisible('#burn-empty'), true);
  assert.equal(await page.isDisabled('#burn-clear'), true);

  await addFiring(page, { od: 1.5, core: 0.5, length: 3, count: 2, time: 2, pressure: 800 });
  await settled(page);
  assert.deepEqual(await outputs(page, 'rate'), [{ main: '0.2500', sub: 'web 0.500' }]);
  assert.equal(await page.textContent('#burn-msg'), 'At least two test firings with pressure and burn rate are needed.');
  assert.equal(await page.isHidden('#burn-out'), true);

  // A new row copies the grains; the focus lands on the row's fourth box.
  await page.click('#burn-add');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.key), 'length');
  const second = page.locator('#burn-table tbody tr').nth(1);
  assert.equal(await second.locator('input[data-key="od"]').inputValue(), '1.5');
  await second.locator('input[data-key="time"]').fill('1.6');
  await second.locator('input[data-key="pressure"]').fill('1200');
  await addFiring(page, { time: 1.3, pressure: 1600 });
  await settled(page);
  const fit = await page.evaluate(() => burn.fit);
  const direct = await host.command('fit_burn_rate', {
    tests: [[800, 0.25], [1200, 0.5 / 1.6], [1600, 0.5 / 1.3]],
  });
  assert.equal(fit.n, direct.result.n);
  const shown = await tiles(page, 'burn-tiles');
  assert.deepEqual(shown.map((one) => one.label), ['Coefficient a', 'Exponent n', 'Fit quality R²', 'Rate at 1,000 psi']);
  assert.equal(shown[0].value, String(Number(direct.result.a.toPrecision(4))));
  assert.equal(shown[0].unit, 'in/s·psi⁻ⁿ');
  assert.equal(shown[1].value, direct.result.n.toFixed(3));
  assert.match(shown[2].sub, /^3 firings/);
  assert.equal(await page.$$eval('#burn-chart svg', (svgs) => svgs.length), 1);
  assert.match((await outputs(page, 'rate'))[0].sub, /^web 0\.500 · fit 0\.\d{4} \([+−]\d+\.\d%\)$/);
  assert.equal(await page.isHidden('#burn-msg'), true);

  // Every pressure gone: no test is left for the fit.
  for (let i = 0; i < 3; i++) await page.locator('#burn-table tbody tr').nth(i).locator('input[data-key="pressure"]').fill('0');
  await settled(page);
  assert.equal(await page.textContent('#burn-msg'), 'Fill in the diameters, burn time and pressure of each firing.');
  assert.equal(await page.isHidden('#burn-out'), true);

  // End burners: the web is the stack of grains; a count of 0 counts as one grain.
  await page.selectOption('#burn-grain', 'end');
  await page.waitForFunction(() => !document.querySelector('#burn-table input[data-key="od"]'));
  const first = page.locator('#burn-table tbody tr').first();
  await first.locator('input[data-key="length"]').fill('3');
  await first.locator('input[data-key="count"]').fill('2');
  await first.locator('input[data-key="time"]').fill('4');
  await first.locator('input[data-key="pressure"]').fill('500');
  await settled(page);
  assert.deepEqual((await outputs(page, 'rate'))[0], { main: '1.5000', sub: 'web 6.000' });
  await first.locator('input[data-key="count"]').fill('0');
  await settled(page);
  assert.equal((await outputs(page, 'rate'))[0].sub, 'web 3.000');
  assert.deepEqual(
    await page.$$eval('#burn-table thead th', (cells) => cells.map((cell) => cell.firstChild?.textContent ?? '')),
    ['Label', 'Grain (in)', 'Burn time (s)', 'Chamber pressure (psi)', 'Burn rate (in/s)', ''],
  );
});

test('measured BATES firings take the web that burns out first, as the Kn estimate does', async (t) => {
  const host = await open(t);
  const { page } = host;
  await showBurn(page);
  // A grain shorter than its diameter web burns through its length first: both ends burn, so the
  // web is half the length. A length left out leaves the diameters' web.
  const cases = [
    [{ od: 1.5, core: 0.5, length: 3, count: 2 }, 0.5],
    [{ od: 3, core: 1, length: 1.2, count: 1 }, 0.6],
    [{ od: 3, core: 1, length: 2, count: 1 }, 1],
    [{ od: 3, core: 1, length: 0, count: 1 }, 1],
  ];
  for (const [grain] of cases) await addFiring(page, { ...grain, time: 2, pressure: 800 });
  await settled(page);
  const rates = await outputs(page, 'rate');
  for (const [at, [grain, web]] of cases.entries()) {
    assert.deepEqual(rates[at], { main: (web / 2).toFixed(4), sub: `web ${web.toFixed(3)}` }, JSON.stringify(grain));
    if (!(grain.length > 0)) continue;
    const estimate = await host.command('kn_pressures', {
      req: {
        firings: [{ grains: { od_in: grain.od, core_in: grain.core, length_in: grain.length, count: grain.count, end_burner: false }, throat_dia_in: 0.3, burn_time_s: 2 }],
        density_lb_in3: 0.06,
        cstar_ft_s: 3000,
      },
    });
    assert.equal(estimate.result[0].estimate.web_in, web, JSON.stringify(grain));
  }
  assert.deepEqual(host.pageErrors, []);
});

test('port-to-throat ratios, the unit switch that gives back typed values, and Clear all', async (t) => {
  const host = await open(t);
  const { page } = host;
  await showBurn(page);
  await addFiring(page, { od: 3, core: Math.sqrt(1.5), length: 4, count: 1, throat: 1, time: 2, pressure: 700 });
  await addFiring(page, { core: Math.sqrt(3.2), throat: 1, time: 1.5, pressure: 1100 });
  await settled(page);
  assert.equal(
    await page.textContent('#burn-flux'),
    'Solve the recipe on the Formulation page to see each firing\'s peak port mass flux: it needs the propellant\'s density. ' +
      'One firing started below a port-to-throat area ratio of 2 (1.5), where erosive burning is likely, so the fitted law ' +
      'may already hold some of it.',
  );
  assert.deepEqual((await outputs(page, 'flux')).map((cell) => cell.sub), ['port/throat 1.5', 'port/throat 3.2']);

  // A value typed in mm goes to inches at 10 significant figures and comes back exactly when untouched.
  await switchUnits(page, 'si');
  const odBox = page.locator('#burn-table tbody tr').first().locator('input[data-key="od"]');
  await odBox.fill('50');
  await switchUnits(page, 'imperial');
  assert.equal(await page.evaluate(() => burn.rows[0].od), 1.968503937);
  assert.equal(await odBox.inputValue(), '1.969');
  assert.equal(await odBox.getAttribute('title'), 'Grain outside diameter: 1.968503937');
  await switchUnits(page, 'si');
  assert.equal(await page.evaluate(() => burn.rows[0].od), 50);
  assert.equal(await page.evaluate(() => burn.rows[1].pressure), Number((1100 / 145.037738).toPrecision(10)));
  await switchUnits(page, 'imperial');
  await odBox.fill('2');
  await switchUnits(page, 'si');
  assert.equal(await page.evaluate(() => burn.rows[0].od), 50.8);
  assert.equal(await page.textContent('#burn-table thead th.col-pressure'), 'Chamber pressure (MPa)');

  // Clear all asks twice, and forgets the first press after four seconds.
  await settled(page);
  await page.clock.install();
  await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
  await page.click('#burn-clear');
  assert.equal(await page.textContent('#burn-clear'), 'Click again to clear 2 firings');
  await page.clock.runFor(4001);
  assert.equal(await page.textContent('#burn-clear'), 'Clear all');
  await page.click('#burn-clear');
  await page.click('#burn-clear');
  assert.equal(await page.evaluate(() => burn.rows.length), 0);
  assert.equal(await page.isVisible('#burn-empty'), true);
});

test('Kn mode: estimates need a solve, readings imply a c* efficiency, and a solve or a new efficiency refits', async (t) => {
  const host = await open(t);
  const { page } = host;
  await showBurn(page);
  await page.selectOption('#burn-mode', 'kn');
  await addFiring(page, { od: 3, core: 1, length: 4.5, count: 2, throat: 0.5, time: 2, pressure: 900 });
  await settled(page);
  assert.equal(
    await page.textContent('#burn-msg'),
    'Solve the recipe on the Formulation page first; estimating pressure needs its c* and density.',
  );
  assert.equal(host.callsOf('kn_pressures').length, 0);

  await setCstarEfficiency(page, 95);
  host.answer('kn_pressures', [{ estimate: { web_in: 1, rate_in_s: 0.5, kn: 288, pressure_psi: 1000 }, error: null }]);
  await solveKnsb(host);
  await showBurn(page);
  await page.waitForFunction(() => burn.derived[0]?.ok);
  await settled(page);
  const sent = host.callsOf('kn_pressures').at(-1).args.req;
  assert.deepEqual(sent.firings, [{ grains: { od_in: 3, core_in: 1, length_in: 4.5, count: 2, end_burner: false }, throat_dia_in: 0.5, burn_time_s: 2 }]);
  const solved = await page.evaluate(() => lastResult);
  assert.equal(sent.cstar_ft_s, (solved.shifting.cstar_ft_s * 95) / 100);
  assert.equal(await page.textContent('#burn-calib-text'), 'The pressure reading implies a c* efficiency of 85.5%. The estimates use 95.0%.');
  assert.equal(await page.textContent('#burn-calib-use'), 'Use 85.5%');
  assert.deepEqual(await outputs(page, 'estimate'), [{ main: '1,000', sub: 'Kn 288' }]);

  const before = host.callsOf('kn_pressures').length;
  await page.click('#burn-calib-use');
  await host.waitForCalls('kn_pressures', before + 1, 30000);
  assert.equal(await page.isChecked('#burn-eff-own'), true);
  assert.equal(await page.inputValue('#burn-eff'), '85.5');
  assert.equal(host.callsOf('kn_pressures').at(-1).args.req.cstar_ft_s, (solved.shifting.cstar_ft_s * 85.5) / 100);

  // The Formulation page's efficiency refits only when the card does not use its own.
  await page.uncheck('#burn-eff-own');
  const counted = host.callsOf('kn_pressures').length;
  await setCstarEfficiency(page, 90);
  await host.waitForCalls('kn_pressures', counted + 1, 30000);
  assert.equal(host.callsOf('kn_pressures').at(-1).args.req.cstar_ft_s, (solved.shifting.cstar_ft_s * 90) / 100);

  // A firing the command cannot estimate shows "—" with its reason.
  host.restore('kn_pressures');
  await showBurn(page);
  // The table settles first: under load a fit still on its way redrew it after the edit, and the edit was lost.
  await settled(page);
  await page.locator('#burn-table tbody tr').first().locator('input[data-key="throat"]').fill('1');
  await settled(page);
  const cell = page.locator('#burn-table tbody [data-out="estimate"]').first();
  await page.waitForFunction(() => document.querySelector('#burn-table tbody [data-out="estimate"]')?.textContent === '—', null, { timeout: 30000 }).catch(() => {});
  assert.equal(await cell.textContent(), '—');
  assert.equal(
    await cell.getAttribute('title'),
    'The throat is as wide as the grain core, so the core, not the nozzle, would limit the flow.',
  );
});

test('a solve refreshes the port flux, and the Kn card designs a throat with the newest answer only', async (t) => {
  const host = await open(t);
  const { page } = host;
  await showBurn(page);
  await addFiring(page, { od: 3, core: 1, length: 4.5, count: 2, time: 2, pressure: 600 });
  await addFiring(page, { time: 1.6, pressure: 900 });
  await addFiring(page, { time: 1.3, pressure: 1300 });
  await settled(page);
  assert.deepEqual((await outputs(page, 'flux')).map((cell) => cell.main), ['', '', '']);
  assert.equal(await page.textContent('#kn-error'), 'Solve the recipe on the Formulation page first; Kn needs its c* and density.');

  await solveKnsb(host);
  await host.waitForCalls('burn_mass_flux', 1, 30000);
  await showBurn(page);
  await page.waitForFunction(() => burn.derived[0]?.flux > 0);
  const density = (await page.evaluate(() => lastResult.density_g_cc)) / 27.6799;
  // At ignition 17π in² burn over a port of π/4 in².
  assert.equal((await outputs(page, 'flux'))[0].main, (17 * 4 * 0.5 * density).toFixed(3));
  assert.match(await page.textContent('#burn-flux'), /^The firings' peak port mass flux ran from \d\.\d{3} to \d\.\d{3} lb\/in²·s\.$/);

  // The card: peak 1000 psi, 41 pressures from 200 to 2000.
  await page.fill('#kn-p', '1000');
  await page.fill('#kn-od', '3');
  await page.fill('#kn-core', '1');
  await page.fill('#kn-length', '4.5');
  await page.fill('#kn-count', '2');
  await page.waitForFunction(() => document.querySelectorAll('#kn-tiles .tile').length === 6);
  const request = host.callsOf('kn_design').at(-1).args.req;
  assert.equal(request.pressures_psi.length, 41);
  assert.equal(request.pressures_psi[0], 200);
  assert.equal(request.pressures_psi[40], 2000);
  assert.deepEqual(request.grains, { od_in: 3, core_in: 1, length_in: 4.5, count: 2 });
  const shown = await tiles(page, 'kn-tiles');
  assert.deepEqual(shown.map((one) => one.label), ['Kn for 1,000 psi', 'Throat diameter', 'At ignition', 'Peak', 'At burnout', 'Propellant']);
  assert.equal(shown[3].value, '1,000');
  assert.equal(await page.isHidden('#kn-error'), true);

  await page.fill('#kn-count', '');
  await page.waitForFunction(() => $('kn-error').textContent !== '' && !$('kn-error').hidden);
  assert.equal(await page.textContent('#kn-error'), 'The number of grains must be a whole number.');
  assert.deepEqual((await tiles(page, 'kn-tiles')).map((one) => one.label), ['Kn for 1,000 psi']);
  assert.match(await page.textContent('#kn-note'), /^Enter grain dimensions to size the throat\. Uses c\* /);

  await page.fill('#kn-p', '0');
  await page.waitForFunction(() => $('kn-error').textContent === 'Enter the chamber pressure you want.');
  assert.equal(await page.$$eval('#kn-tiles .tile', (all) => all.length), 0);

  // An older answer held back until a newer one is shown is dropped.
  let release;
  const held = new Promise((resolve) => (release = resolve));
  host.intercept('kn_design', async (args, forward) => {
    if (args.req.peak_psi === 500) await held;
    return forward();
  });
  await page.fill('#kn-count', '2');
  await page.fill('#kn-p', '500');
  await page.fill('#kn-p', '800');
  await page.waitForFunction(() => $('kn-tiles').querySelector('.k')?.textContent === 'Kn for 800 psi');
  release();
  const heldCall = host.callsOf('kn_design').find((call) => call.args.req.peak_psi === 500);
  await host.settle(heldCall);
  assert.equal(await page.textContent('#kn-tiles .k'), 'Kn for 800 psi');

  // Settings typed in inches come back in mm.
  await page.evaluate(() => applyKnSettings({ units: 'imperial', od: '1.75' }));
  await page.evaluate(() => {
    burn.units = 'si';
    applyKnSettings({ units: 'imperial', od: '1.75', count: '3' });
  });
  assert.equal(await page.inputValue('#kn-od'), '44.45');
  assert.equal(await page.inputValue('#kn-count'), '3');
});

test('the page with a fit and a throat design in light and dark: laid out within the window and readable', async (t) => {
  const folder = pictureFolder();
  for (const scheme of ['light', 'dark']) {
    const host = await open(t, { colorScheme: scheme, viewport: { width: 1280, height: 1000 } });
    const { page } = host;
    await solveKnsb(host);
    await showBurn(page);
    await addFiring(page, { label: 'A', od: 1.5, core: 0.5, length: 3, count: 2, throat: 0.3, time: 2.1, pressure: 620 });
    await addFiring(page, { label: 'B', throat: 0.26, time: 1.7, pressure: 910 });
    await addFiring(page, { label: 'C', throat: 0.23, time: 1.45, pressure: 1240 });
    await settled(page);
    await page.fill('#kn-p', '1000');
    await page.fill('#kn-od', '1.5');
    await page.fill('#kn-core', '0.5');
    await page.fill('#kn-length', '3');
    await page.fill('#kn-count', '2');
    await page.waitForFunction(() => document.querySelectorAll('#kn-tiles .tile').length === 6);
    await page.evaluate(() => document.activeElement?.blur());
    await page.screenshot({ path: path.join(folder, `burn-${scheme}.png`) });
    await assertPicture(page, 'body', scheme);
    await page.locator('#kn-card').screenshot({ path: path.join(folder, `burn-${scheme}-kn.png`) });
    await assertPicture(page, '#kn-card', scheme);
    assert.deepEqual(host.pageErrors, []);
  }
});
