// The Compare view: snapshots of solved recipes side by side, differences from the reference column,
// delivered and burn-rate rows, and the chart of the fitted laws, against the real solve.
import assert from 'node:assert/strict';
import path from 'node:path';
import { test } from 'node:test';
import { startedExcept } from './fixtures.js';
import { usePageHost } from './host.js';
import { assertPicture, pictureFolder } from './pictures.js';
import { loadPageScript } from './script.js';

const script = loadPageScript();
const openPage = usePageHost();
const STARTUP = startedExcept('list_ingredients', 'list_propellants');

test('a difference is the amount and the share of the reference, with the sign of the difference', () => {
  const compareDiff = script('compareDiff');
  const cases = [
    [[-10, -20, 1], '+10.0 (+50.0%)'],
    [[5, 10, 1], '−5.0 (−50.0%)'],
    [[3.25, 3.25, 2], '±0.00 (±0.0%)'],
    [[1250, 1000, 0], '+250 (+25.0%)'],
    [[5, 0, 1], null],
    [[NaN, 10, 1], null],
    [[undefined, 10, 1], null],
    [[5, NaN, 1], null],
  ];
  for (const [args, expected] of cases) assert.equal(compareDiff(...args), expected, args.join(', '));
});

async function open(t, options = {}) {
  const host = await openPage(t, { answer: STARTUP, ...options });
  assert.equal(await host.startUpState(), 'done');
  const { result } = await host.command('list_ingredients');
  host.ids = Object.fromEntries(result.map((ingredient) => [ingredient.name, ingredient.index]));
  return host;
}

async function solved(page) {
  await page.waitForFunction(() => solveTimer === null && lastResult !== null && !$('tiles').classList.contains('stale'));
}

async function enterKnsb(host, sorbitol = 35) {
  const { page } = host;
  await page.click('button.nav[data-view="formulation"]');
  await page.evaluate((ids) => ids.forEach((id) => addIngredient(id)), [host.ids['POTASSIUM NITRATE'], host.ids.SORBITOL]);
  await page.locator('#recipe tbody input').nth(0).fill('65');
  await page.locator('#recipe tbody input').nth(1).fill(String(sorbitol));
  await solved(page);
}

async function setWeight(page, line, grams) {
  await page.click('button.nav[data-view="formulation"]');
  const before = await page.evaluate(() => lastResult);
  await page.locator('#recipe tbody input').nth(line).fill(String(grams));
  await page.waitForFunction((old) => lastResult !== null && lastResult.total_mass_g !== old.total_mass_g, before);
  await solved(page);
}

async function setCstarEfficiency(page, percent) {
  await page.click('button.nav[data-view="formulation"]');
  if (!(await page.evaluate(() => $('model-settings').open))) await page.click('#model-settings summary');
  await page.fill('#eff-cstar', String(percent));
}

async function fitFirings(page) {
  await page.click('button.nav[data-view="burn"]');
  const rows = [[620, 2.1], [910, 1.7], [1240, 1.45]];
  for (const [at, [pressure, time]] of rows.entries()) {
    await page.click('#burn-add');
    const row = page.locator('#burn-table tbody tr').last();
    if (at === 0) {
      await row.locator('input[data-key="od"]').fill('1.5');
      await row.locator('input[data-key="core"]').fill('0.5');
    }
    await row.locator('input[data-key="time"]').fill(String(time));
    await row.locator('input[data-key="pressure"]').fill(String(pressure));
  }
  await page.waitForFunction(() => burn.fit?.tests_used === 3);
}

// The table as text: {label: [cell text per column]} with each cell's value and difference line.
function table(page) {
  return page.$$eval('#compare-body tbody tr:not(.group)', (rows) =>
    Object.fromEntries(rows.map((row) => {
      const [label, ...cells] = row.querySelectorAll('td');
      return [label.textContent, cells.map((cell) => ({
        value: cell.firstChild?.nodeType === 3 ? cell.firstChild.textContent : cell.textContent,
        delta: cell.querySelector('.delta')?.textContent ?? null,
      }))];
    })),
  );
}

const headings = (page) =>
  page.$$eval('#compare-body thead th', (cells) => cells.slice(1).map((cell) => ({
    name: cell.firstChild.firstChild.textContent,
    reference: Boolean(cell.querySelector('.ref-tag')),
    button: Boolean([...cell.querySelectorAll('button')].find((button) => button.textContent === 'Use as reference')),
  })));

test('columns, the reference and its differences, delivered and burn-rate rows, the chart and units', async (t) => {
  const host = await open(t);
  const { page } = host;
  await page.click('button.nav[data-view="compare"]');
  assert.equal(await page.isVisible('#compare-empty'), true);
  assert.equal(await page.isDisabled('#compare-add'), true);
  assert.equal(await page.evaluate(() => addToCompare()), false);
  await page.evaluate(() => renderCompare());
  assert.equal(await page.textContent('#compare-error'), 'Solve a recipe on the Formulation page first.');

  await enterKnsb(host);
  await page.click('#btn-add-compare');
  assert.equal(await page.evaluate(() => currentView()), 'compare');
  assert.equal(await page.isHidden('#compare-error'), true);
  assert.deepEqual(await headings(page), [{ name: 'Recipe 1', reference: false, button: false }]);
  let rows = await table(page);
  assert.equal(rows['Isp shifting (s)'][0].delta, null);
  assert.equal(rows['Delivered Isp (s)'], undefined);
  assert.equal(rows['Burn rate exponent n'], undefined);
  assert.equal(await page.isHidden('#compare-burn'), true);
  const first = await page.evaluate(() => lastResult);
  assert.equal(rows['Isp shifting (s)'][0].value, first.shifting.isp_s.toFixed(1));
  assert.match(rows.Mix[0].value, /^65\.0% Potassium nitrate/);

  // A second version, with a fit and a c* efficiency of 95 %.
  await fitFirings(page);
  await setWeight(page, 1, 30);
  await setCstarEfficiency(page, 95);
  await page.click('#btn-add-compare');
  assert.deepEqual(await headings(page), [
    { name: 'Recipe 1', reference: true, button: false },
    { name: 'Recipe 2', reference: false, button: true },
  ]);
  const second = await page.evaluate(() => lastResult);
  const fit = await page.evaluate(() => burn.fit);
  rows = await table(page);
  assert.deepEqual(rows['Efficiency: c* × nozzle (%)'].map((cell) => cell.value), ['100.0', '95.0']);
  assert.equal(rows['Delivered Isp (s)'][1].value, (second.shifting.isp_s * 0.95).toFixed(1));
  const diff = second.shifting.isp_s.toFixed(1) - first.shifting.isp_s.toFixed(1);
  assert.match(rows['Isp shifting (s)'][1].delta, diff >= 0 ? /^[+±]/ : /^−/);
  assert.equal(rows['Isp shifting (s)'][0].delta, null);
  assert.equal(rows['Burn rate at 1,000 psi (in/s)'][0].value, '—');
  assert.equal(rows['Burn rate at 1,000 psi (in/s)'][1].value, (fit.a * 1000 ** fit.n).toFixed(4));
  assert.equal(rows['Burn rate exponent n'][1].value, fit.n.toFixed(3));
  assert.equal(rows['Firings in the fit'][1].value, '3');
  assert.equal(await page.textContent('#compare-burn-note'), 'No burn rate fit: Recipe 1.');

  // A third at 1500 psi under a name; as the reference it sets the burn-rate row's pressure.
  await page.click('button.nav[data-view="formulation"]');
  await page.fill('#recipe-name', '  High pressure  ');
  await page.fill('#pc', '1500');
  await page.waitForFunction(() => lastResult?.chamber && Math.abs(pcPsi() - 1500) < 1e-9 && solveTimer === null);
  await solved(page);
  await page.click('#btn-add-compare');
  await page.locator('#compare-body thead th').nth(3).getByRole('button', { name: 'Use as reference' }).click();
  assert.deepEqual((await headings(page)).map((one) => [one.name, one.reference]),
    [['Recipe 1', false], ['Recipe 2', false], ['High pressure', true]]);
  rows = await table(page);
  assert.equal(rows['Burn rate at 1,500 psi (in/s)'][1].value, (fit.a * 1500 ** fit.n).toFixed(4));
  assert.equal(rows['Chamber → exit pressure'][2].value, '1,500 psi → 14.7 psi');

  // Every drawn point of a law lies over the pressures of its own firings.
  const spec = await page.evaluate(() => {
    let captured = null;
    const draw = globalThis.lineChart;
    globalThis.lineChart = (container, options) => {
      captured = options;
      return draw(container, options);
    };
    renderCompare();
    globalThis.lineChart = draw;
    return captured;
  });
  const drawn = spec.series.flatMap((series) => series.points.filter(([, y]) => y !== null));
  const pressures = await page.evaluate(() => burn.derived.map((entry) => entry.pressure_psi));
  assert.equal(spec.series.length, 2);
  assert.equal(spec.series[0].points.length, 61);
  for (const [x] of drawn) {
    assert.ok(x >= 0.999 * Math.min(...pressures) && x <= 1.001 * Math.max(...pressures), String(x));
  }

  // SI changes only the display.
  await page.selectOption('#unit-system', 'si');
  rows = await table(page);
  assert.ok(rows['c* shifting (m/s)']);
  assert.ok(rows['Burn rate at 10.34 MPa (mm/s)']);
  assert.ok(rows['Burn rate coefficient a (mm/s, MPa)']);
  await page.selectOption('#unit-system', 'imperial');

  // Removing the reference when it is last passes the role to the new last column; removing a column
  // before the reference keeps it on its recipe.
  await page.getByRole('button', { name: 'Remove High pressure' }).click();
  assert.deepEqual((await headings(page)).map((one) => one.reference), [false, true]);
  await page.getByRole('button', { name: 'Remove Recipe 1' }).click();
  assert.deepEqual(await headings(page), [{ name: 'Recipe 2', reference: false, button: false }]);
  assert.deepEqual(host.pageErrors, []);
});

test('unnamed columns are numbered once each, the same recipe is added once, and Compare holds four', async (t) => {
  const host = await open(t);
  const { page } = host;
  await enterKnsb(host);
  await page.evaluate(() => addToCompare());
  // The same mix at the same conditions again is no second recipe.
  await page.click('#btn-add-compare');
  assert.equal(await page.textContent('#compare-error'), 'Recipe 1 is already in Compare: the same mix at the same conditions.');
  assert.equal((await headings(page)).length, 1);
  await setWeight(page, 1, 30);
  await page.evaluate(() => addToCompare());
  await page.click('button.nav[data-view="compare"]');
  await page.getByRole('button', { name: 'Remove Recipe 1' }).click();
  await setWeight(page, 1, 25);
  await page.click('button.nav[data-view="compare"]');
  await page.click('#compare-add');
  assert.deepEqual((await headings(page)).map((one) => one.name), ['Recipe 2', 'Recipe 3']);
  assert.equal(await page.isHidden('#compare-error'), true);
  for (const grams of [20, 15]) {
    await setWeight(page, 1, grams);
    await page.click('button.nav[data-view="compare"]');
    await page.click('#compare-add');
  }
  assert.deepEqual((await headings(page)).map((one) => one.name), ['Recipe 2', 'Recipe 3', 'Recipe 4', 'Recipe 5']);
  assert.equal(await page.isDisabled('#compare-add'), true);
  await page.click('button.nav[data-view="formulation"]');
  await page.click('#btn-add-compare');
  assert.equal(await page.evaluate(() => currentView()), 'compare');
  assert.equal(await page.textContent('#compare-error'), 'Compare holds four recipes. Remove one first.');
  assert.equal((await headings(page)).length, 4);
  await page.click('#compare-clear');
  assert.equal(await page.isVisible('#compare-empty'), true);
  assert.equal(await page.isDisabled('#compare-clear'), true);
});

test('three columns and the burn card in light and dark: laid out within the window and readable', async (t) => {
  const folder = pictureFolder();
  for (const scheme of ['light', 'dark']) {
    const host = await open(t, { colorScheme: scheme, viewport: { width: 1280, height: 1000 } });
    const { page } = host;
    await enterKnsb(host);
    await page.evaluate(() => addToCompare());
    await fitFirings(page);
    await setWeight(page, 1, 30);
    await page.evaluate(() => addToCompare());
    await setCstarEfficiency(page, 95);
    await setWeight(page, 1, 40);
    await page.click('button.nav[data-view="burn"]');
    const n = await page.evaluate(() => burn.fit.n);
    await page.locator('#burn-table tbody tr').first().locator('input[data-key="pressure"]').fill('500');
    await page.waitForFunction((old) => burn.fit && burn.fit.n !== old, n);
    await page.evaluate(() => addToCompare());
    await page.click('button.nav[data-view="compare"]');
    await page.screenshot({ path: path.join(folder, `compare-${scheme}.png`) });
    await assertPicture(page, 'body', scheme);
    await page.locator('#compare-burn').screenshot({ path: path.join(folder, `compare-${scheme}-burn.png`) });
    await assertPicture(page, '#compare-burn', scheme);
    assert.deepEqual(host.pageErrors, []);
  }
});
