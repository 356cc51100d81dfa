// The Batch Sheet against the real commands: sizing by mass and by grains with their refusals in
// order, rounding and running totals, the length unit following the Units choice, prices and their
// delayed save (and the save that closing waits for), the CSV file, printing, and the settings kept
// in the recipe file.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { startedExcept } from './fixtures.js';
import { usePageHost } from './host.js';
import { pictureFolder } from './pictures.js';

const openPage = usePageHost();
const STARTUP = startedExcept('list_ingredients', 'list_propellants');

export const AP = 'AMMONIUM PERCHLORATE (AP)';
export const HTPB = 'R45 HTPB (UTC)';
export const ALUMINIUM = 'ALUMINUM (PURE CRYSTALINE)';
const NO_DENSITY = 'ADHG';

async function open(t, options = {}) {
  const host = await openPage(t, { answer: STARTUP, ...options });
  assert.equal(await host.startUpState(), 'done');
  return host;
}

// Sets the recipe by library names, marks it saved and shows the Batch Sheet.
export async function batchRecipe(host, lines, { name = 'Test mix', notes = '' } = {}) {
  const { result } = await host.command('list_ingredients');
  const items = lines.map(([ingredient, grams]) => ({ index: result.find((entry) => entry.name === ingredient).index, grams }));
  await host.page.evaluate(
    ({ items, name, notes }) => {
      recipe = items;
      $('recipe-name').value = name;
      $('recipe-notes').value = notes;
      renderRecipe();
      markSaved();
      showView('batch');
    },
    { items, name, notes },
  );
}

// The sheet's rows as [name, percent, weight, running total].
function sheetRows(page) {
  return page.$$eval('#batch-table tbody tr', (rows) =>
    rows.map((row) => [...row.querySelectorAll('td')].slice(1, 5).map((cell) => cell.textContent)),
  );
}

async function setField(page, id, value) {
  if ((await page.getAttribute(`#${id}`, 'type')) === null) await page.selectOption(`#${id}`, value);
  else await page.fill(`#${id}`, value);
}

test('mass mode: weights, running totals, the summary, rounding, a pound target and no waste', async (t) => {
  const host = await open(t);
  const { page } = host;
  await page.click('button.nav[data-view="batch"]');
  assert.equal(await page.isVisible('#batch-empty'), true);
  assert.equal(await page.isDisabled('#batch-csv'), true);

  await batchRecipe(host, [[AP, 70], [HTPB, 30]], { name: '  Red Mix ', notes: 'cure at 60 C' });
  assert.deepEqual(await sheetRows(page), [
    ['Ammonium perchlorate (AP)', '70.00', '385.0', '385.0'],
    ['R45 HTPB (UTC)', '30.00', '165.0', '550.0'],
  ]);
  assert.equal(await page.textContent('#batch-summary'), '500.0 g of propellant + 10% waste = 550.0 g to mix');
  assert.deepEqual(
    await page.$$eval('#batch-table tfoot td', (cells) => cells.map((cell) => cell.textContent)),
    ['', 'Total', '100', '550.0', ''],
  );
  assert.equal(await page.textContent('#batch-name'), 'Red Mix');
  assert.equal(await page.textContent('#batch-recipe-notes'), 'Recipe notes: cure at 60 C');
  assert.match(await page.inputValue('#batch-date'), /^\d{4}-\d\d-\d\d$/);
  assert.equal(await page.isEnabled('#batch-csv'), true);

  await setField(page, 'batch-mass', '1');
  await setField(page, 'batch-mass-unit', 'lb');
  assert.equal(await page.evaluate(() => batchSheet.target), 453.59237);

  await setField(page, 'batch-mass', '500');
  await setField(page, 'batch-mass-unit', 'g');
  await setField(page, 'batch-waste', '');
  await setField(page, 'batch-round', '1');
  await setField(page, 'batch-date', '2024-05-17');
  assert.equal(await page.textContent('#batch-summary'), '500 g of propellant');
  assert.deepEqual(await sheetRows(page), [
    ['Ammonium perchlorate (AP)', '70.00', '350', '350'],
    ['R45 HTPB (UTC)', '30.00', '150', '500'],
  ]);
  // A typed date stays.
  assert.equal(await page.inputValue('#batch-date'), '2024-05-17');

  // Each weight is rounded on its own, halves up; the total is the sum of what the sheet shows.
  await setField(page, 'batch-waste', '0');
  await setField(page, 'batch-mass', '3');
  await batchRecipe(host, [[AP, 50], [HTPB, 50]]);
  assert.deepEqual(await sheetRows(page), [
    ['Ammonium perchlorate (AP)', '50.00', '2', '2'],
    ['R45 HTPB (UTC)', '50.00', '2', '4'],
  ]);

  await setField(page, 'batch-waste', '-1');
  assert.equal(await page.textContent('#batch-error'), 'The waste allowance cannot be negative.');
  assert.equal(await page.isVisible('#batch-sheet'), false);
  assert.equal(await page.evaluate(() => batchSheet), null);
  assert.deepEqual(host.pageErrors, []);
});

test('grains mode: the refusals in order, the sizing note, and the length unit following the Units choice', async (t) => {
  const host = await open(t);
  const { page } = host;
  await batchRecipe(host, [[AP, 70], [HTPB, 30]]);
  await setField(page, 'batch-mode', 'grains');
  assert.equal(await page.isVisible('#batch-mass'), false);
  assert.match(await page.textContent('#batch-hint'), /^Mass is grain volume times/);

  const cases = [
    [{ od: '', length: '' }, 'Enter the grain outside diameter and length.'],
    [{ od: '1.5', length: '' }, 'Enter the grain outside diameter and length.'],
    [{ length: '3', core: '1.5' }, 'The core diameter must be smaller than the grain outside diameter.'],
    [{ core: '-0.1' }, 'The core diameter must be smaller than the grain outside diameter.'],
    [{ core: '0.5', count: '2.5' }, 'The number of grains must be a whole number.'],
    [{ count: '0' }, 'The number of grains must be a whole number.'],
    [{ count: '2', packing: '0.5' }, 'Cast density must be between 1 and 100 percent of ideal.'],
    [{ packing: '101' }, 'Cast density must be between 1 and 100 percent of ideal.'],
  ];
  for (const [fields, message] of cases) {
    for (const [name, value] of Object.entries(fields)) await setField(page, `batch-${name}`, value);
    assert.equal(await page.textContent('#batch-error'), message, JSON.stringify(fields));
    assert.equal(await page.isVisible('#batch-sheet'), false);
  }

  await setField(page, 'batch-packing', '97');
  const ideal = await page.evaluate(() => {
    const ap = byId.get(recipe[0].index).density_g_cc;
    const htpb = byId.get(recipe[1].index).density_g_cc;
    return 100 / (70 / ap + 30 / htpb);
  });
  const cc = (Math.PI / 4) * (1.5 ** 2 - 0.5 ** 2) * 3 * 16.387064 * 2;
  assert.ok(Math.abs((await page.evaluate(() => batchSheet.target)) - cc * ideal * 0.97) < 1e-9);
  assert.equal(await page.evaluate(() => batchSheet.grains), 2);
  assert.match(
    await page.textContent('#batch-summary'),
    new RegExp(`· 2 grains 1\\.500 × 3\\.000 in, 0\\.500 in core · ${cc.toFixed(1)} cc at ${(ideal * 0.97).toFixed(3)} g/cc$`),
  );
  await setField(page, 'batch-core', '0');
  assert.match(await page.textContent('#batch-summary'), /in, no core · /);
  await setField(page, 'batch-core', '');
  assert.match(await page.textContent('#batch-summary'), /in, no core · /);

  // The unit switch converts what is typed, and back again.
  await page.selectOption('#unit-system', 'si');
  assert.equal(await page.inputValue('#batch-od'), '38.1');
  assert.equal(await page.inputValue('#batch-length'), '76.2');
  assert.equal(await page.textContent('#batch-od-label'), 'Grain OD (mm)');
  assert.match(await page.textContent('#batch-summary'), /2 grains 38\.100 × 76\.200 mm, no core/);
  await page.selectOption('#unit-system', 'imperial');
  assert.equal(await page.inputValue('#batch-od'), '1.5');
  assert.equal(await page.textContent('#batch-core-label'), 'Core diameter (in)');

  // An ingredient without a density stops grains mode only.
  await batchRecipe(host, [[AP, 70], [NO_DENSITY, 30]]);
  assert.equal(
    await page.textContent('#batch-error'),
    'An ingredient has no density, so grain volume cannot be turned into a weight. Size the batch by mass instead.',
  );
  await setField(page, 'batch-mode', 'mass');
  assert.equal(await page.isVisible('#batch-sheet'), true);
  assert.deepEqual(host.pageErrors, []);
});

test('costs: the price prompt, unpriced lines, prices per pound, one delayed save, and closing waits for it', async (t) => {
  const host = await open(t);
  const { page } = host;
  await batchRecipe(host, [[AP, 60], [HTPB, 25], [ALUMINIUM, 15]]);
  await setField(page, 'batch-cost', 'on');
  assert.equal(
    await page.textContent('#batch-cost-summary'),
    'Type what you pay for each ingredient, per kg. Prices are remembered for every recipe.',
  );
  assert.equal(await page.textContent('#batch-table thead th:nth-child(6)'), 'Price ($/kg)');

  // The page's clock stands still between the test's steps: typing on a loaded machine may take longer
  // than the save's delay.
  await page.clock.install();
  await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
  await setField(page, 'price-unit', 'lb');
  await page.clock.runFor(400);
  await host.waitForCalls('set_prices', 1);
  const saves = 1;
  const box = page.locator('#batch-table tbody tr:first-child input');
  await box.pressSequentially('10');
  await page.clock.runFor(399);
  assert.equal(host.callsOf('set_prices').length, saves);
  await page.clock.runFor(1);
  await host.waitForCalls('set_prices', saves + 1);
  await page.clock.runFor(1000);
  assert.equal(host.callsOf('set_prices').length, saves + 1);
  const sent = host.callsOf('set_prices').at(-1).args.prices;
  assert.equal(sent.unit, 'lb');
  assert.ok(Math.abs(sent.per_kg[AP] - 10 / 0.45359237) < 1e-9);
  const stored = (await host.command('get_prices')).result;
  assert.ok(Math.abs(stored.per_kg[AP] - 22.046) < 1e-3);

  // 330.0 g of AP at 10 per lb.
  const cost = (10 / 0.45359237) * 0.33;
  assert.equal(await page.textContent('#batch-table tbody tr:first-child td:last-child'), `$${cost.toFixed(2)}`);
  const perKg = (cost / 500) * 1000;
  assert.equal(
    await page.textContent('#batch-cost-summary'),
    `Batch cost $${cost.toFixed(2)} · $${perKg.toFixed(2)} per kg of propellant ($${(perKg * 0.45359237).toFixed(2)} per lb)` +
      ' · 2 ingredients not priced, so the true cost is higher',
  );
  // The box kept its cursor: typing went into the same box.
  assert.equal(await box.inputValue(), '10');

  await setField(page, 'price-unit', 'kg');
  assert.equal(await box.inputValue(), '22.05');
  await setField(page, 'price-unit', 'lb');
  assert.equal(await box.inputValue(), '10');

  // A price typed just before the window closes is stored before the program quits.
  await page.clock.runFor(1000);
  await page.evaluate(() => markSaved());
  const before = host.calls.length;
  await box.fill('12');
  await host.emit('close-requested');
  await host.waitForCalls('quit_app', 1);
  const order = host.calls.slice(before).map((call) => call.name);
  assert.deepEqual(order.filter((name) => name === 'set_prices' || name === 'quit_app'), ['set_prices', 'quit_app']);
  assert.ok(Math.abs((await host.command('get_prices')).result.per_kg[AP] - 12 / 0.45359237) < 1e-9);
  assert.deepEqual(host.pageErrors, []);
});

test('CSV: quoted cells with CR LF under the recipe stem, a cancelled dialog, and the copied text', async (t) => {
  const host = await open(t);
  const { page } = host;
  await batchRecipe(host, [[AP, 70], [HTPB, 30]], { name: 'My/mix "7"' });

  const file = path.join(host.home, 'Documents', 'sheet.csv');
  host.dialogs('save_text', [file]);
  await page.click('#batch-csv');
  await page.waitForFunction(() => $('batch-status').textContent !== '');
  assert.equal(await page.textContent('#batch-status'), `Saved to ${file}`);
  assert.deepEqual(host.callsOf('save_text')[0].saveDialogs, ['My-mix -7- batch.csv']);
  assert.equal(
    fs.readFileSync(file, 'utf8'),
    [
      '"My/mix ""7"""',
      '"500.0 g of propellant + 10% waste = 550.0 g to mix"',
      '',
      '"Ingredient","Percent","Weight (g)","Running total (g)"',
      '"Ammonium perchlorate (AP)","70.00","385.0","385.0"',
      '"R45 HTPB (UTC)","30.00","165.0","550.0"',
      '"Total","100.00","550.0",""',
    ].join('\r\n'),
  );

  await page.evaluate(() => {
    $('recipe-name').value = 'My/mix';
  });
  host.dialogs('save_text', [null]);
  await host.clickAndSettle('#batch-csv', 'save_text');
  assert.deepEqual(host.callsOf('save_text')[1].saveDialogs, ['My-mix batch.csv']);
  assert.equal(fs.readdirSync(path.dirname(file)).length, 1);

  assert.equal(
    await page.evaluate(() => batchText(batchSheet)),
    [
      'My/mix "7"',
      '500.0 g of propellant + 10% waste = 550.0 g to mix',
      '',
      'Ingredient                 Percent  Weight (g)  Running total (g)',
      'Ammonium perchlorate (AP)    70.00       385.0              385.0',
      'R45 HTPB (UTC)               30.00       165.0              550.0',
      'Total                       100.00       550.0',
    ].join('\n'),
  );
  assert.deepEqual(host.pageErrors, []);
});

test('print: the command is called, a failure is shown, and the printed sheet stands alone', async (t) => {
  const folder = pictureFolder();
  for (const scheme of ['light', 'dark']) {
    const host = await open(t, { colorScheme: scheme, viewport: { width: 1280, height: 1000 } });
    const { page } = host;
    await batchRecipe(host, [[AP, 68], [HTPB, 14], [ALUMINIUM, 18]], { name: 'Red Mix', notes: 'Cure 7 days at 50 C.' });
    await setField(page, 'batch-cost', 'on');
    await page.fill('#batch-table tbody tr:first-child input', '9.5');
    await page.fill('#batch-id', 'B-12');
    await page.evaluate(() => document.activeElement?.blur());
    await page.screenshot({ path: path.join(folder, `batch-${scheme}.png`), fullPage: true });
    if (scheme === 'light') {
      // The button takes no second click until the first call's answer has reached the page.
      await host.clickAndSettle('#batch-print', 'print_page');
      host.fail('print_page', 'Could not open the print dialog: no printer');
      await page.click('#batch-print');
      await page.waitForFunction(() => $('batch-status').textContent !== '');
      assert.equal(await page.textContent('#batch-status'), 'Could not open the print dialog: no printer');
      await page.emulateMedia({ media: 'print' });
      await page.screenshot({ path: path.join(folder, 'batch-print.png'), fullPage: true });
      assert.equal(await page.isVisible('#batch-settings'), false);
      assert.equal(await page.isVisible('.sheet-notes'), true);
      assert.equal(await page.isVisible('nav.side'), false);
    }
    assert.deepEqual(host.pageErrors, []);
  }
});

test('the settings travel with the recipe file, also into the other unit system', async (t) => {
  const host = await open(t);
  const { page } = host;
  await batchRecipe(host, [[AP, 70], [HTPB, 30]], { name: 'Kept' });
  const typed = { 'batch-mode': 'grains', 'batch-od': '1.5', 'batch-core': '0.5', 'batch-length': '3', 'batch-count': '4', 'batch-packing': '96', 'batch-waste': '12.5', 'batch-round': '0.01', 'batch-cost': 'on' };
  for (const [id, value] of Object.entries(typed)) await setField(page, id, value);
  const summary = await page.textContent('#batch-summary');
  assert.match(summary, /\+ 12\.5% waste/);

  const file = path.join(host.home, 'Documents', 'Kept.omrec');
  host.dialogs('save_recipe', [file]);
  await page.evaluate(() => saveRecipeFile());
  const saved = JSON.parse(fs.readFileSync(file, 'utf8')).batch;
  assert.equal(saved.units, 'in');
  assert.equal(saved.od, '1.5');
  assert.equal(saved.mode, 'grains');

  await page.evaluate(async (ids) => {
    await newRecipe();
    for (const id of ids) $(id).value = $(id).tagName === 'SELECT' ? $(id).options[0].value : '';
  }, Object.keys(typed));
  await page.selectOption('#unit-system', 'si');
  host.dialogs('open_recipe', [file]);
  await page.evaluate(() => openRecipe());
  await page.waitForFunction(() => recipe.length === 2);
  await page.click('button.nav[data-view="batch"]');
  assert.equal(await page.inputValue('#batch-od'), '38.1');
  assert.equal(await page.inputValue('#batch-core'), '12.7');
  assert.equal(await page.inputValue('#batch-length'), '76.2');
  for (const id of ['batch-mode', 'batch-count', 'batch-packing', 'batch-waste', 'batch-round', 'batch-cost']) {
    assert.equal(await page.inputValue(`#${id}`), typed[id], id);
  }
  assert.match(await page.textContent('#batch-summary'), /4 grains 38\.100 × 76\.200 mm, 12\.700 mm core/);
  assert.deepEqual(host.pageErrors, []);
});
