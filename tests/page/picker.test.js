// The ingredient picker, the custom-ingredient dialog and the QORCODED import, on the real commands.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { startedExcept } from './fixtures.js';
import { usePageHost } from './host.js';

const openPage = usePageHost();
const STARTED_WITH_LIBRARY = startedExcept('list_ingredients');

const shownNames = (page) => page.$$eval('#ingredient-list li .name', (names) => names.map((name) => name.textContent));

function input(name, extra = {}) {
  return { id: null, name, formula: 'C6 H14 O6', dhf_cal_g: -1300, density_g_cc: 1.49, category: 'Fuel', ...extra };
}

// One QORCODED record line: flags, number, name, (count, symbol) groups, heat of formation, density.
function record(flags, name, groups, heat, density) {
  const cells = groups.map(([count, symbol]) => count.padStart(3) + symbol.padEnd(2));
  while (cells.length < 6) cells.push('  0  ');
  return `${flags.padEnd(4)}${'1'.padStart(5)}${name.padEnd(30)}${cells.join('')}${heat.padStart(5)}${density.padStart(6)}]\r\n`;
}

test('a search needs every word in the name or formula; the views count what they show', async (t) => {
  const host = await openPage(t, { answer: STARTED_WITH_LIBRARY });
  const { page } = host;
  const size = await page.evaluate(() => library.length);
  assert.ok(size > 1000, `${size} ingredients`);

  const common = await page.evaluate(() => library.filter((entry) => COMMON_INGREDIENTS.has(entry.name)).length);
  assert.equal(
    await page.textContent('#ingredient-count'),
    `${common} common ingredients. A search looks through all ${size}.`,
  );

  await page.fill('#search', 'h4 cl');
  assert.ok((await shownNames(page)).some((name) => /^Ammonium perchlorate \(AP\)$/i.test(name)));
  // A click adds the ingredient once; a second click only brings its weight back into focus.
  const apIndex = await page.evaluate(() => library.find((entry) => entry.name === 'AMMONIUM PERCHLORATE (AP)').index);
  const ap = page.locator('#ingredient-list li', { hasText: /^Ammonium perchlorate \(AP\)/i }).first();
  await ap.click();
  await ap.click();
  const added = await page.evaluate(() => ({
    lines: recipe.map(({ index, grams }) => ({ index, grams })),
    focused: document.activeElement === document.querySelector('#recipe tbody input'),
  }));
  assert.deepEqual(added, { lines: [{ index: apIndex, grams: 0 }], focused: true });
  await page.fill('#search', 'nh4 clo4');
  assert.deepEqual(await shownNames(page), []);
  assert.equal(await page.textContent('#ingredient-count'), '0 ingredients');

  await page.fill('#search', '');
  await page.selectOption('#category', '');
  assert.equal(await page.textContent('#ingredient-count'), `Showing 200 of ${size}. Type to narrow.`);
  assert.equal(await page.locator('#ingredient-list li').count(), 200);

  await page.selectOption('#category', 'Metal');
  const metals = await page.evaluate(() => library.filter((entry) => entry.category === 'Metal').length);
  assert.equal(await page.textContent('#ingredient-count'), `${metals} ingredients`);
  assert.deepEqual(host.pageErrors, []);
});

test('custom ingredients come first in every view and show their names as text', async (t) => {
  const host = await openPage(t, { answer: STARTED_WITH_LIBRARY, load: false });
  const markup = '<img src="x" onerror="window.__injected = true">Mine';
  assert.ok((await host.command('save_custom_ingredient', { input: input(markup) })).ok);
  await host.load();
  const { page } = host;

  const first = page.locator('#ingredient-list li').first();
  assert.equal(await first.getAttribute('class'), 'custom');
  assert.equal(await first.locator('.name').textContent(), markup);
  // Not colour alone: the entry says whose it is.
  assert.equal(await first.locator('.yours').textContent(), ' (yours)');
  assert.equal(await first.locator('button.edit').getAttribute('aria-label'), `Edit ${markup}`);
  assert.equal(await first.getAttribute('title'), 'C6 H14 O6  ·  1.490 g/cc  ·  -1,300 cal/g\nClick to add');
  assert.equal(await page.locator('#ingredient-list img').count(), 0);

  // A search for an ordinary word still puts the user's own ingredient first.
  await page.fill('#search', 'o6');
  assert.equal((await shownNames(page))[0], markup);
  assert.equal(await page.evaluate(() => window.__injected === true), false);
});

test('a new ingredient is saved, listed and added to the recipe; a refusal keeps the dialog open', async (t) => {
  const host = await openPage(t, { answer: STARTED_WITH_LIBRARY });
  const { page } = host;
  await page.click('#btn-new-ingredient');
  assert.equal(await page.textContent('#ing-title'), 'New ingredient');
  assert.equal(await page.inputValue('#ing-category'), 'Fuel');
  assert.equal(await page.isVisible('#ing-delete'), false);
  await page.fill('#ing-name', 'Sorbitol');
  await page.fill('#ing-formula', 'C6 H14 O6');
  await page.fill('#ing-dhf', '-1300');
  await page.fill('#ing-density', '1.49');
  await page.click('#ing-form button[type="submit"]');
  await page.waitForSelector('#ing-error:not([hidden])');
  assert.equal(await page.textContent('#ing-error'), 'An ingredient with that name already exists.');
  assert.equal(await page.evaluate(() => $('ing-dialog').open), true);

  await page.fill('#ing-name', '  Sorbitol test ');
  await page.fill('#ing-formula', 'C6 H14.5 O6');
  await page.click('#ing-form button[type="submit"]');
  await page.waitForFunction(() => recipe.some((line) => line.index === 1000000));
  assert.equal(await page.evaluate(() => $('ing-dialog').open), false);
  const saved = host.callsOf('save_custom_ingredient').at(-1);
  assert.deepEqual(saved.args.input, {
    id: null,
    name: '  Sorbitol test ',
    formula: 'C6 H14.5 O6',
    dhf_cal_g: -1300,
    density_g_cc: 1.49,
    category: 'Fuel',
  });
  assert.equal(saved.result, 1000000);
  assert.equal((await shownNames(page))[0], 'Sorbitol test');

  const state = await page.evaluate(() => ({
    line: recipe.find((line) => line.index === 1000000),
    focused:
      document.querySelectorAll('#recipe tbody input')[recipe.findIndex((line) => line.index === 1000000)] ===
      document.activeElement,
  }));
  assert.deepEqual(state, { line: { index: 1000000, grams: 0 }, focused: true });
  assert.deepEqual(host.pageErrors, []);
});

test('editing keeps a category the new-ingredient list does not offer, and with it the hazard flag', async (t) => {
  const host = await openPage(t, { answer: STARTED_WITH_LIBRARY, load: false });
  // Categories an import can give, which a new ingredient of your own does not take.
  const categories = ['Explosive', 'Monopropellant', 'Air'];
  for (const category of categories) {
    await host.command('save_custom_ingredient', { input: input(`Own ${category}`, { category }) });
  }
  await host.load();
  const { page } = host;
  const flags = async (id) =>
    (await host.command('check_hazards', { items: [{ index: id, grams: 10 }], chamber_t_k: null })).result.map((flag) => flag.title ?? flag.text ?? flag);
  assert.match(JSON.stringify(await flags(1000000)), /Explosive ingredient/);

  for (const [at, category] of categories.entries()) {
    const id = 1000000 + at;
    await page.evaluate((index) => openIngredientDialog(byId.get(index)), id);
    assert.equal(await page.inputValue('#ing-category'), category);
    await page.fill('#ing-density', '1.6');
    await page.click('#ing-form button[type="submit"]');
    await page.waitForFunction(() => !$('ing-dialog').open);
    const saved = (await host.command('list_ingredients')).result.find((entry) => entry.index === id);
    assert.deepEqual([saved.category, saved.density_g_cc], [category, 1.6], category);
  }
  assert.match(JSON.stringify(await flags(1000000)), /Explosive ingredient/);

  // A new ingredient is offered the eight categories of one's own again.
  await page.evaluate(() => openIngredientDialog(null));
  assert.deepEqual(await page.$$eval('#ing-category option', (options) => options.map((option) => option.value)),
    ['Oxidizer', 'Fuel', 'Binder', 'Metal', 'Curative', 'Plasticizer', 'Additive', 'Other']);
  assert.deepEqual(host.pageErrors, []);
});

test('editing keeps the id; Delete asks twice', async (t) => {
  const host = await openPage(t, { answer: STARTED_WITH_LIBRARY, load: false });
  await host.command('save_custom_ingredient', { input: input('Boom', { category: 'Explosive' }) });
  await host.load();
  const { page } = host;
  await page.evaluate(() => {
    recipe.push({ index: 1000000, grams: 10 }, { index: 0, grams: 5 });
    window.scheduled = 0;
    window.scheduleSolve = () => window.scheduled++;
  });

  await page.click('#ingredient-list li.custom button.edit');
  assert.equal(await page.textContent('#ing-title'), 'Edit ingredient');
  assert.deepEqual(
    await page.evaluate(() => [$('ing-name').value, $('ing-dhf').value, $('ing-category').value]),
    ['Boom', '-1300', 'Explosive'],
  );
  // Opening the dialog adds nothing to the recipe.
  assert.equal(await page.evaluate(() => recipe.length), 2);

  await page.click('#ing-delete');
  assert.equal(await page.textContent('#ing-delete'), 'Click again to delete');
  assert.equal(host.callsOf('delete_custom_ingredient').length, 0);
  await page.click('#ing-delete');
  await page.waitForFunction(() => window.scheduled > 0);
  assert.equal(await page.evaluate(() => $('ing-dialog').open), false);
  assert.deepEqual(host.callsOf('delete_custom_ingredient')[0].args, { id: 1000000 });
  assert.deepEqual(await page.evaluate(() => [recipe, window.scheduled]), [[{ index: 0, grams: 5 }], 1]);
  assert.equal(await page.locator('#ingredient-list li.custom').count(), 0);

  // Reopening disarms Delete.
  await page.evaluate(() => openIngredientDialog({ index: 7, name: 'X', formula: 'C', category: 'Fuel' }));
  assert.equal(await page.textContent('#ing-delete'), 'Delete');
});

test('an import reports what it added; a second import adds nothing; cancelling leaves the note', async (t) => {
  const host = await openPage(t, { answer: STARTED_WITH_LIBRARY });
  const { page } = host;
  const file = path.join(host.home, 'MINE.DAF');
  fs.writeFileSync(
    file,
    Buffer.concat([
      Buffer.from('* my own ingredients\r\n'),
      Buffer.from(record('G', 'MY BINDER', [['10', 'C'], ['12', 'H'], ['1', 'O']], '-100', '.0330')),
      Buffer.from(record('F', 'AMMONIUM PERCHLORATE (AP)', [['1', 'CL'], ['4', 'H'], ['1', 'N'], ['4', 'O']], '-602', '.0704')),
      Buffer.from(record('', 'MY INERT', [['1', 'U3']], '0', '.0500')),
      // "CAFÉ FUEL" in Latin-1: its É is not UTF-8.
      Buffer.from(record('B', 'CAF\u00c9 FUEL', [['6', 'C'], ['12', 'H'], ['6', 'O']], '-1500', '.0556'), 'latin1'),
    ]),
  );

  const note = async () =>
    page.evaluate(() => [$('import-note').textContent, $('import-note').title, $('import-note').className, $('import-note').hidden]);
  host.dialogs('import_qorcoded', [file]);
  await page.click('#btn-import-ingredients');
  await page.waitForFunction(() => !$('btn-import-ingredients').disabled && !$('import-note').hidden);
  assert.deepEqual(await note(), [
    'Imported 2 ingredients. 1 already in the library. 1 skipped (hover for details).',
    'MY INERT: uses a placeholder element',
    'muted small',
    false,
  ]);
  assert.deepEqual((await shownNames(page)).slice(0, 2), ['MY BINDER', 'CAF\ufffd FUEL']);

  host.dialogs('import_qorcoded', [file]);
  await page.click('#btn-import-ingredients');
  await page.waitForFunction(() => $('import-note').textContent.startsWith('Nothing'));
  assert.equal((await note())[0], 'Nothing new to import. 3 already in the library. 1 skipped (hover for details).');

  host.dialogs('import_qorcoded', [null]);
  await page.click('#btn-import-ingredients');
  await host.waitForCalls('import_qorcoded', 3);
  await page.waitForFunction(() => !$('btn-import-ingredients').disabled);
  assert.equal((await note())[0], 'Nothing new to import. 3 already in the library. 1 skipped (hover for details).');

  const empty = path.join(host.home, 'notes.txt');
  fs.writeFileSync(empty, '* a header and nothing else\n');
  host.dialogs('import_qorcoded', [empty]);
  await page.click('#btn-import-ingredients');
  await page.waitForFunction(() => $('import-note').className === 'error small');
  assert.deepEqual(await note(), [
    'No ingredient records were found. The file must be in QORCODED.DAF format.',
    '',
    'error small',
    false,
  ]);
  assert.deepEqual(host.pageErrors, []);
});

test('the import note counts with grouping and names one ingredient in the singular', async (t) => {
  const host = await openPage(t, { answer: STARTED_WITH_LIBRARY });
  const summary = (report) => host.page.evaluate((value) => importSummary(value), report);
  assert.equal(
    await summary({ added: 1, already_present: 0, renamed: [], skipped: [] }),
    'Imported 1 ingredient.',
  );
  assert.equal(
    await summary({ added: 1250, already_present: 2, renamed: ['A (imported)', 'B (imported)'], skipped: [] }),
    'Imported 1,250 ingredients. 2 already in the library. 2 differ from the built-in and were added as "(imported)".',
  );
});
