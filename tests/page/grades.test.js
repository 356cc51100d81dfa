// The Grades and particle sizes card and the Curative card under the Batch Sheet, against the real
// commands: lots weighed as their own lines, when grades count, what the recipe file keeps, the cure
// arithmetic, the product list, setting and adding the curative and keeping it automatically.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { startedExcept } from './fixtures.js';
import { usePageHost } from './host.js';
import { assertPicture, pictureFolder } from './pictures.js';

const openPage = usePageHost();
const STARTUP = startedExcept('list_ingredients', 'list_propellants');

const AP = 'AMMONIUM PERCHLORATE (AP)';
const HTPB = 'R45 HTPB (UTC)';
const IPDI = 'IPDI';
const AP_SHOWN = 'Ammonium perchlorate (AP)';

async function open(t, options = {}) {
  const host = await openPage(t, { answer: STARTUP, ...options });
  assert.equal(await host.startUpState(), 'done');
  return host;
}

async function batchRecipe(host, lines, name = 'Graded') {
  const { result } = await host.page.evaluate(async () => ({ result: library }));
  const items = lines.map(([ingredient, grams]) => ({ index: result.find((entry) => entry.name === ingredient).index, grams }));
  await host.page.evaluate(
    ({ items, name }) => {
      recipe = items;
      $('recipe-name').value = name;
      renderRecipe();
      markSaved();
      showView('batch');
    },
    { items, name },
  );
}

function sheetRows(page) {
  return page.$$eval('#batch-table tbody tr', (rows) => rows.map((row) => [row.cells[1].textContent, row.cells[3].textContent]));
}

// Sets the grades of one ingredient as the card would hold them and redraws.
function setGrades(page, name, grades) {
  return page.evaluate(
    ({ name, grades }) => {
      batchGrades = new Map([[name, grades]]);
      renderBatch();
    },
    { name, grades },
  );
}

async function openCard(page, id) {
  if (!(await page.evaluate((card) => $(card).open, id))) await page.click(`#${id} > summary`);
}

test('grades: lots weighed on their own lines, each rounded alone, in the summary and the log dialog', async (t) => {
  const host = await open(t);
  const { page } = host;
  await batchRecipe(host, [[AP, 70], [HTPB, 30]]);
  await page.fill('#batch-mass', '101');
  await page.fill('#batch-waste', '0');
  await page.selectOption('#batch-round', '1');
  assert.equal(await page.textContent('#grades-summary'), 'None: each ingredient is weighed as one line.');
  await openCard(page, 'grades-card');
  assert.equal(await page.inputValue('#grades-ingredient'), String(await page.evaluate(() => recipe[0].index)));

  await page.click('#grades-add');
  const row = (at) => page.locator('#grades-table tbody tr').nth(at).locator('input');
  assert.equal(await row(0).nth(1).inputValue(), '100');
  await row(0).nth(0).pressSequentially('200 micron');
  // The cursor stays in the box while the sheet follows.
  assert.equal(await page.evaluate(() => document.activeElement.value), '200 micron');
  await row(0).nth(1).fill('70');
  await page.click('#grades-add');
  assert.equal(await row(1).nth(1).inputValue(), '30');
  assert.equal(await page.evaluate(() => document.activeElement === document.querySelectorAll('#grades-table tbody tr')[1].querySelector('input')), true);
  assert.equal(await page.textContent('#grades-note'), 'Give every grade a name.');
  await row(1).nth(0).pressSequentially('90um');
  assert.equal(await row(1).nth(2).getAttribute('placeholder'), '90');

  // 101 g of which AP is 70.7 g: as one line 71, as lots 49 and 21.
  assert.deepEqual(await sheetRows(page), [
    [`${AP_SHOWN}, 200 micron`, '49'],
    [`${AP_SHOWN}, 90um`, '21'],
    ['R45 HTPB (UTC)', '30'],
  ]);
  assert.equal(await page.textContent('#grades-note'), 'These grades are weighed as separate lines on the sheet above.');
  assert.equal(await page.textContent('#grades-summary'), `${AP_SHOWN}: 200 micron 70%, 90um 30%`);

  await page.click('#batch-log');
  await page.waitForSelector('#log-dialog[open]');
  assert.deepEqual(await page.$$eval('#log-table tbody tr', (rows) => rows.map((row) => row.cells[0].textContent)), [
    `${AP_SHOWN}, 200 micron`,
    `${AP_SHOWN}, 90um`,
    'R45 HTPB (UTC)',
  ]);
  await page.click('#log-cancel');

  // A size of 0 is not kept; a typed size is.
  await row(0).nth(2).fill('0');
  await row(1).nth(2).fill('88');
  assert.deepEqual(await page.evaluate(() => gradesDocument()), {
    [AP]: [
      { label: '200 micron', percent: 70 },
      { label: '90um', percent: 30, microns: 88 },
    ],
  });
  // What goes to Brakel reads the same lots.
  assert.deepEqual(await page.evaluate((name) => batchGradeRows(name).map((grade) => grade.label), AP), ['200 micron', '90um']);
  assert.deepEqual(host.pageErrors, []);
});

test('grades: when they count, Add grade shares, and removing the last one', async (t) => {
  const host = await open(t);
  const { page } = host;
  await batchRecipe(host, [[AP, 70], [HTPB, 30]]);
  const cases = [
    [[['a', 70], ['b', 29.995]], 3, 'These grades are weighed as separate lines on the sheet above.'],
    [[['a', 70], ['b', 29.9]], 2, 'The grades add up to 99.9%. They are used once they total 100%.'],
    [[['a', 70], ['b', 30], ['', 0]], 3, 'These grades are weighed as separate lines on the sheet above.'],
    [[['a', 70], ['', 30]], 2, 'Give every grade a name.'],
  ];
  for (const [grades, lines, note] of cases) {
    await setGrades(page, AP, grades.map(([label, percent]) => ({ label, percent })));
    assert.equal((await sheetRows(page)).length, lines, JSON.stringify(grades));
    assert.equal(await page.textContent('#grades-note'), note, JSON.stringify(grades));
  }

  await setGrades(page, AP, []);
  await page.evaluate(() => batchGrades.clear());
  await page.evaluate(() => renderBatch());
  await openCard(page, 'grades-card');
  const percents = () => page.$$eval('#grades-table tbody tr', (rows) => rows.map((row) => row.querySelectorAll('input')[1].value));
  await page.click('#grades-add');
  await page.locator('#grades-table tbody tr input').nth(1).fill('60');
  await page.click('#grades-add');
  await page.click('#grades-add');
  assert.deepEqual(await percents(), ['60', '40', '']);
  assert.match(await page.textContent('#grades-summary'), /unnamed 60%, unnamed 40%, unnamed 0%$/);

  for (let left = 3; left > 0; left--) await page.locator('#grades-table tbody tr button').first().click();
  assert.equal(await page.textContent('#grades-summary'), 'None: each ingredient is weighed as one line.');
  assert.equal(await page.isVisible('#grades-table'), false);
  assert.deepEqual(host.pageErrors, []);
});

test('grades and cure settings: kept in the recipe file, the cards opened as saved, a new recipe empties the grades', async (t) => {
  const host = await open(t);
  const { page } = host;
  await batchRecipe(host, [[AP, 70], [HTPB, 27], [IPDI, 3]], 'Kept');
  await setGrades(page, AP, [
    { label: '200 micron', percent: 70 },
    { label: '90 micron', percent: 30, microns: 90 },
  ]);
  await openCard(page, 'cure-card');
  await page.fill('#cure-oh', '0.8');
  await page.check('#cure-auto');

  const file = path.join(host.home, 'Documents', 'Kept.omrec');
  host.dialogs('save_recipe', [file]);
  await page.evaluate(() => saveRecipeFile());
  const saved = JSON.parse(fs.readFileSync(file, 'utf8'));
  assert.deepEqual(saved.batch.grades, { [AP]: [{ label: '200 micron', percent: 70 }, { label: '90 micron', microns: 90, percent: 30 }] });
  assert.deepEqual(saved.cure, { auto: true, binder: HTPB, curative: IPDI, ew: '111.2', index: '1', oh: '0.8', product: 'ipdi' });

  await page.evaluate(() => newRecipe());
  assert.deepEqual(await page.evaluate(() => gradesDocument()), {});
  await page.evaluate(() => {
    $('grades-card').open = false;
    $('cure-oh').value = '0.84';
  });
  host.dialogs('open_recipe', [file]);
  await page.evaluate(() => openRecipe());
  await page.waitForFunction(() => recipe.length === 3);
  await page.click('button.nav[data-view="batch"]');
  assert.equal(await page.evaluate(() => $('grades-card').open && $('cure-card').open), true);
  assert.equal((await sheetRows(page)).length, 4);
  assert.equal(await page.inputValue('#cure-oh'), '0.8');
  assert.equal(await page.isChecked('#cure-auto'), true);
  assert.deepEqual(host.pageErrors, []);
});

test('curative: the cure arithmetic, a formula of its own, products, setting the ratio and the buttons', async (t) => {
  const host = await open(t);
  const { page } = host;
  await batchRecipe(host, [[AP, 80], [HTPB, 18], [IPDI, 2]]);
  await openCard(page, 'cure-card');
  assert.equal(await page.inputValue('#cure-oh'), '0.84');
  assert.equal(await page.inputValue('#cure-ew'), '111.2');
  assert.equal(await page.inputValue('#cure-product'), 'ipdi');
  assert.match(await page.textContent('#cure-out'), /\(9\.34 g per 100 g of binder\)\.$/);
  assert.match(await page.textContent('#cure-product-note'), /^IPDI \(Vestanat IPDI, Desmodur I\): typically 37\.8% NCO, which is 111\.2 g per equivalent\./);
  // 99 g of binder need 9.25 g; the recipe has 11 g.
  assert.equal(await page.textContent('#cure-out'), 'For 99.0 g of R45 HTPB (UTC): 9.2 g of curative at NCO:OH 1.00 (9.34 g per 100 g of binder).');
  assert.match(await page.textContent('#cure-note'), /^The recipe has 11\.0 g of IPDI, which is NCO:OH 1\.19\. That is more curative than the ratio you asked for\.$/);
  assert.equal(await page.isEnabled('#cure-apply'), true);

  // Products: choosing one fills its weight; typing another weight goes back to your own value.
  await page.selectOption('#cure-product', 'papi94');
  assert.equal(await page.inputValue('#cure-ew'), '131.3');
  assert.match(await page.textContent('#cure-product-note'), /^PAPI 94: typically 32\.0% NCO/);
  await page.fill('#cure-ew', '132');
  assert.equal(await page.inputValue('#cure-product'), '');
  assert.equal(await page.textContent('#cure-product-note'), '');

  // Setting the recipe to 0.9 keeps binder plus curative.
  await page.fill('#cure-ew', '111.2');
  await page.fill('#cure-index', '0.9');
  await page.click('#cure-apply');
  const [binder, curative] = await page.evaluate(() => [recipe[1].grams, recipe[2].grams]);
  assert.ok(Math.abs(binder + curative - 20) < 1e-4);
  assert.ok(Math.abs(curative / binder - (0.84 * 111.2 * 0.9) / 1000) < 1e-4);
  assert.match(await page.textContent('#cure-note'), /matching the ratio you asked for\.$/);
  assert.equal(await page.isDisabled('#cure-apply'), true);

  // A curative of its own, its formula a plain diisocyanate no product knows by name.
  const made = await host.command('save_custom_ingredient', {
    input: { id: null, name: 'Curative X', formula: 'C12 H18 N2 O2', dhf_cal_g: -300, density_g_cc: 1.06, category: 'Curative' },
  });
  assert.ok(made.ok, made.error);
  await page.evaluate(() => loadLibrary());
  await batchRecipe(host, [[AP, 80], [HTPB, 18], ['Curative X', 2]]);
  await page.selectOption('#cure-curative', String(made.result));
  assert.equal(await page.inputValue('#cure-ew'), '111.1');
  assert.equal(await page.inputValue('#cure-product'), '');

  // Without a curative: the needed amount, and Add only for a product with a library row.
  await batchRecipe(host, [[AP, 82], [HTPB, 18]]);
  assert.equal(await page.inputValue('#cure-curative'), '');
  assert.match(await page.textContent('#cure-summary'), /^No curative in the recipe; [\d.]+ g needed at NCO:OH 0\.90$/);
  for (const [product, enabled] of [['hdi', false], ['h12mdi', false], ['ipdi', true]]) {
    await page.selectOption('#cure-product', product);
    assert.equal(await page.isEnabled('#cure-add'), enabled, product);
  }
  assert.equal(await page.textContent('#cure-add'), `Add ${((18 * 0.84 * 111.2 * 0.9) / 1000).toFixed(2)} g of IPDI to the recipe`);
  await page.click('#cure-add');
  assert.equal(await page.evaluate(() => recipe.length), 3);
  assert.equal(await page.evaluate(() => byId.get(recipe[2].index).name), IPDI);
  assert.equal(await page.evaluate(() => $('cure-curative').value), String(await page.evaluate(() => recipe[2].index)));

  await batchRecipe(host, [[AP, 100]]);
  assert.equal(await page.isVisible('#cure-card'), false);
  assert.deepEqual(host.pageErrors, []);
});

test('curative: a recipe set to a ratio reads back at that ratio, whatever the sheet rounds its weights to', async (t) => {
  const host = await open(t);
  const { page } = host;
  // 0.84 meq/g × 111.2 g/eq × 0.9: 8.407 g of IPDI per 100 g of binder. Set to it, the recipe holds
  // 18.449 g of binder and 1.551 g of IPDI; the sheet weighs them rounded, which is no ratio.
  const cases = [
    ['0.1', '100'],
    ['1', '100'],
    ['1', '250'],
    ['0.01', '37'],
  ];
  for (const [round, mass] of cases) {
    await batchRecipe(host, [[AP, 80], [HTPB, 18], [IPDI, 2]]);
    await page.selectOption('#batch-round', round);
    await page.fill('#batch-mass', mass);
    await openCard(page, 'cure-card');
    await page.fill('#cure-index', '0.9');
    await page.click('#cure-apply');
    const grams = await page.evaluate(() => [recipe[1].grams, recipe[2].grams]);
    assert.deepEqual(grams, [18.449, 1.551], `${round} g steps, ${mass} g`);
    assert.match(await page.textContent('#cure-note'), /which is NCO:OH 0\.90, matching the ratio you asked for\.$/, `${round} g steps, ${mass} g`);
    assert.equal(await page.isDisabled('#cure-apply'), true, `${round} g steps, ${mass} g`);
    assert.match(await page.textContent('#cure-summary'), /^IPDI at NCO:OH 0\.90$/);
  }
  assert.deepEqual(host.pageErrors, []);
});

test('keep automatically: the locked weight box, and the curative following the binder at once', async (t) => {
  const host = await open(t);
  const { page } = host;
  await batchRecipe(host, [[AP, 80], [HTPB, 18], [IPDI, 2]]);
  await openCard(page, 'cure-card');
  await page.check('#cure-auto');
  const k = (0.84 * 111.2) / 1000;
  assert.ok(Math.abs((await page.evaluate(() => recipe[2].grams)) - Math.round(18 * k * 1e4) / 1e4) < 1e-9);
  assert.match(await page.textContent('#cure-note'), /is kept at this ratio automatically/);
  assert.match(await page.textContent('#cure-summary'), / · kept automatically$/);

  await page.click('button.nav[data-view="formulation"]');
  const boxes = page.locator('#recipe tbody input');
  assert.equal(await boxes.nth(2).getAttribute('readonly'), '');
  assert.equal(
    await boxes.nth(2).getAttribute('title'),
    'Set automatically from the binder weight. Turn this off in the Curative card on the Batch Sheet.',
  );
  await boxes.nth(1).fill('20');
  assert.equal(await boxes.nth(2).inputValue(), String(Math.round(20 * k * 1e4) / 1e4));
  assert.deepEqual(host.pageErrors, []);
});

test('the grades and curative cards in light and dark: laid out within their boxes and readable', async (t) => {
  const folder = pictureFolder();
  for (const scheme of ['light', 'dark']) {
    const host = await open(t, { colorScheme: scheme, viewport: { width: 1280, height: 1200 } });
    const { page } = host;
    await batchRecipe(host, [[AP, 80], [HTPB, 18], [IPDI, 2]], 'Graded');
    await setGrades(page, AP, [
      { label: '200 micron', percent: 70 },
      { label: '90um', percent: 30 },
    ]);
    await openCard(page, 'grades-card');
    await openCard(page, 'cure-card');
    await page.evaluate(() => document.activeElement?.blur());
    await page.locator('#grades-card').screenshot({ path: path.join(folder, `grades-${scheme}.png`) });
    await assertPicture(page, '#grades-card', scheme);
    await page.locator('#cure-card').screenshot({ path: path.join(folder, `cure-${scheme}.png`) });
    await assertPicture(page, '#cure-card', scheme);
    assert.deepEqual(host.pageErrors, []);
  }
});
