// Keeping recipes: save to a file and open it again, New, the unsaved-work question before New and
// before the window closes, the copy rule seen from the page, and documents that cannot be loaded
// whole. The page runs against the real recipe and shelf commands, with queued file-dialog answers.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { startedExcept } from './fixtures.js';
import { usePageHost } from './host.js';

const openPage = usePageHost();
const STARTUP = startedExcept('list_ingredients', 'list_propellants');
const COPY_NOTE =
  ' It is a copy, so it will publish to Brakel as a new propellant; the original keeps its own place in the library.';

async function open(t, options = {}) {
  const host = await openPage(t, { answer: STARTUP, ...options });
  assert.equal(await host.startUpState(), 'done');
  return host;
}

async function ingredientId(host, name) {
  const { result } = await host.command('list_ingredients');
  return result.find((ingredient) => ingredient.name === name).index;
}

// Potassium nitrate and sorbitol 65/35, solved.
async function knsb(host) {
  const { page } = host;
  for (const [at, [name, grams]] of [['POTASSIUM NITRATE', 65], ['SORBITOL', 35]].entries()) {
    await page.evaluate((index) => addIngredient(index), await ingredientId(host, name));
    await page.locator('#recipe tbody input').nth(at).fill(String(grams));
  }
  await page.waitForFunction(() => lastResult !== null && solveTimer === null);
}

const state = (page) => page.evaluate(() => recipeState());
const dialogOpen = (page) => page.evaluate(() => $('close-dialog').open);

test('a recipe saved to a file comes back whole when the file is opened', async (t) => {
  const host = await open(t);
  const { page } = host;
  await knsb(host);
  await page.fill('#recipe-name', 'Red Mix');
  await page.fill('#recipe-notes', 'Cast in two parts.\nCured warm.');
  await page.click('#model-settings summary');
  await page.fill('#pc', '800');
  await page.fill('#pe', '12');
  await page.selectOption('#db', 'legacy');
  await page.check('#ions');
  await page.fill('#eff-cstar', '93');
  await page.fill('#eff-nozzle', '91');
  await page.fill('#nozzle-angle', '12');
  await page.click('button.nav[data-view="burn"]');
  for (const [time, pressure] of [[2.1, 620], [1.7, 910], [1.45, 1240]]) {
    await page.click('#burn-add');
    const row = page.locator('#burn-table tbody tr').last();
    for (const [key, value] of Object.entries({ od: 1.5, core: 0.5, length: 3, time, pressure })) {
      await row.locator(`input[data-key="${key}"]`).fill(String(value));
    }
  }
  await page.waitForFunction(() => burn.fit?.tests_used === 3);
  await page.evaluate(() => {
    saveLiveLaw();
    setActiveLaw(burnLaws[0].id);
  });
  await page.fill('#kn-p', '900');
  await page.fill('#kn-od', '1.5');
  await page.fill('#kn-core', '0.5');
  await page.fill('#kn-length', '3');
  await page.fill('#kn-count', '2');
  await page.click('button.nav[data-view="formulation"]');
  await page.waitForFunction(() => solveTimer === null);
  const before = await state(page);

  // The name typed without an extension is saved as a recipe file, and Open finds it.
  const file = path.join(host.home, 'Documents', 'Red Mix.omrec');
  host.dialogs('save_recipe', [path.join(host.home, 'Documents', 'Red Mix')]);
  await page.click('#btn-save-menu');
  await page.click('#btn-save');
  await page.waitForFunction(() => $('status').textContent.startsWith('saved to '));
  assert.equal(await page.textContent('#status'), `saved to ${file}`);
  assert.equal(await page.evaluate(() => hasUnsavedWork()), false);
  const saved = JSON.parse(fs.readFileSync(file, 'utf8'));
  assert.equal(saved.format, 'ombrel-recipe');
  assert.deepEqual(saved.items.map((item) => [item.name, item.grams]), [['POTASSIUM NITRATE', 65], ['SORBITOL', 35]]);

  await page.click('#btn-new');
  assert.equal(await page.evaluate(() => recipe.length), 0);
  host.dialogs('open_recipe', [file]);
  await page.click('#btn-open');
  await page.waitForFunction(() => recipe.length === 2 && lastResult !== null);
  assert.equal(await state(page), before);
  const restored = await page.evaluate(() => ({
    homes: recipeHomes,
    law: activeLawId !== LIVE_LAW && activeLawId === burnLaws[0].id,
    unsaved: hasUnsavedWork(),
  }));
  assert.deepEqual(restored, { homes: [`file:${file.replaceAll('/', '\\').toLowerCase()}`], law: true, unsaved: false });
  assert.deepEqual(host.pageErrors, []);
});

test("New asks about unsaved work: Cancel and Escape keep everything, Don't save clears the recipe", async (t) => {
  const host = await open(t);
  const { page } = host;
  await knsb(host);
  await page.fill('#pc', '750');
  await page.click('button.nav[data-view="burn"]');
  await page.click('#burn-add');
  await page.evaluate(() => saveLiveLaw());
  await page.click('button.nav[data-view="formulation"]');
  const before = await state(page);

  await page.click('#btn-new');
  assert.equal(await dialogOpen(page), true);
  assert.equal(
    await page.textContent('#close-text'),
    'This formulation has not been saved. Save it before starting a new one?',
  );
  await page.click('#close-cancel');
  assert.equal(await dialogOpen(page), false);
  assert.equal(await state(page), before);

  await page.fill('#recipe-name', 'Red');
  await page.click('#btn-new');
  assert.equal(
    await page.textContent('#close-text'),
    '"Red" has changes that have not been saved. Save them before starting a new one?',
  );
  await page.keyboard.press('Escape');
  assert.equal(await dialogOpen(page), false);
  assert.equal(await page.inputValue('#recipe-name'), 'Red');

  await page.fill('#recipe-notes', 'notes');
  await page.click('#btn-new');
  await page.click('#close-discard');
  await page.waitForFunction(() => recipe.length === 0 && solveTimer === null);
  const cleared = await page.evaluate(() => ({
    lines: recipe.length,
    firings: burn.rows.length,
    laws: burnLaws.length,
    name: $('recipe-name').value,
    notes: $('recipe-notes').value,
    pc: $('pc').value,
    unsaved: hasUnsavedWork(),
  }));
  assert.deepEqual(cleared, { lines: 0, firings: 0, laws: 0, name: '', notes: '', pc: '750', unsaved: false });
});

test('a close request asks only about unsaved work, once, and quits after the answer', async (t) => {
  const host = await open(t);
  const { page } = host;
  // An empty formulation closes at once.
  await host.emit('close-requested');
  await host.waitForCalls('quit_app', 1);

  await knsb(host);
  await host.emit('close-requested');
  assert.equal(await dialogOpen(page), true);
  assert.equal(await page.textContent('#close-text'), 'This formulation has not been saved. Save it before closing?');
  // A second request while the question is open leaves it open.
  await host.emit('close-requested');
  assert.equal(await dialogOpen(page), true);
  assert.equal(host.callsOf('quit_app').length, 1);

  // Save to file… with the dialog cancelled keeps the question; a failing save shows its words there.
  host.dialogs('save_recipe', [null]);
  await page.click('#close-save-file');
  await host.waitForCalls('save_recipe', 1);
  assert.equal(await dialogOpen(page), true);
  host.fail('save_recipe', 'Could not write /x.omrec.tmp: Permission denied');
  await page.click('#close-save-file');
  await page.waitForFunction(() => !$('close-error').hidden);
  assert.equal(await page.textContent('#close-error'), 'Could not write /x.omrec.tmp: Permission denied');
  assert.equal(await dialogOpen(page), true);

  await page.click('#close-discard');
  await host.waitForCalls('quit_app', 2);
  assert.equal(await dialogOpen(page), false);

  // Nothing changed since the last save: no question.
  await page.evaluate(() => markSaved());
  await host.emit('close-requested');
  await host.waitForCalls('quit_app', 3);
  assert.equal(await dialogOpen(page), false);
});

test('a recipe with an identity becomes a copy when saved somewhere new, and keeps it in its own file', async (t) => {
  const host = await open(t);
  const { page } = host;
  const kno3 = { qor_id: null, name: 'POTASSIUM NITRATE', grams: 65 };
  const file = path.join(host.home, 'Documents', 'Published.omrec');
  const identity = { id: 'vmp_0123456789abcdef01234567', revision: 3, export_hash: '1a47e90b' };
  fs.writeFileSync(file, JSON.stringify({ format: 'ombrel-recipe', version: 1, ...identity, name: 'Published', items: [kno3] }));

  // The opened recipe's solve is answered only after the save: its end leaves the save's message standing.
  let release;
  const held = new Promise((resolve) => {
    release = resolve;
  });
  host.intercept('solve_formulation', async (args, forward) => {
    await held;
    return forward();
  });
  host.dialogs('open_recipe', [file]);
  await page.click('#btn-open');
  const [solve] = await host.waitForCalls('solve_formulation');
  host.dialogs('save_recipe', [file]);
  await page.click('#btn-save-menu');
  await host.clickAndSettle('#btn-save', 'save_recipe');
  release();
  await host.settle(solve);
  host.restore('solve_formulation');
  assert.equal(await page.textContent('#status'), `saved to ${file}`);
  assert.equal(JSON.parse(fs.readFileSync(file, 'utf8')).id, identity.id);

  await page.click('#btn-save-menu');
  await page.click('#btn-save-lib');
  await page.waitForFunction(() => $('status').textContent.includes('My propellants'));
  assert.equal(await page.textContent('#status'), `saved to My propellants.${COPY_NOTE}`);
  const after = await page.evaluate(() => ({ id: recipeId, revision: recipeRevision, hash: recipeExportHash, homes: recipeHomes }));
  assert.deepEqual(after, { id: null, revision: 0, hash: '', homes: ['shelf:PUBLISHED'] });
  const { result: shelf } = await host.command('list_my_propellants');
  assert.equal('id' in shelf[0].recipe, false);
  assert.equal(shelf[0].name, 'Published');
});

test('a document that is not a recipe changes nothing; missing ingredients are skipped or created', async (t) => {
  const host = await open(t);
  const { page } = host;
  await knsb(host);
  await page.evaluate(() => markSaved());
  const before = await state(page);
  const file = path.join(host.home, 'Documents', 'x.omrec');

  fs.writeFileSync(file, '[1, 2]');
  host.dialogs('open_recipe', [file]);
  await page.click('#btn-open');
  await page.waitForFunction(() => !$('error').hidden);
  assert.equal(await page.textContent('#error'), 'This file is not a Ombrel recipe.');
  assert.equal(await state(page), before);

  const custom = { formula: 'C6 H14 O6', dhf_cal_g: -1300, density_g_cc: 1.49, category: 'Fuel' };
  fs.writeFileSync(
    file,
    JSON.stringify({
      items: [
        { qor_id: null, name: 'POTASSIUM NITRATE', grams: 60 },
        { qor_id: null, name: 'UNOBTAINIUM', grams: 5 },
        { qor_id: null, name: 'My sorbitol', grams: 35, custom },
      ],
    }),
  );
  host.dialogs('open_recipe', [file]);
  await page.click('#btn-open');
  await page.waitForFunction(() => $('error').textContent.startsWith('Ingredients'));
  assert.equal(await page.textContent('#error'), 'Ingredients not found in the library and skipped: UNOBTAINIUM');
  const lines = await page.evaluate(() => recipe.map((line) => [byId.get(line.index).name, line.grams]));
  assert.deepEqual(lines, [['POTASSIUM NITRATE', 60], ['My sorbitol', 35]]);
  const { result: library } = await host.command('list_ingredients');
  const created = library.find((ingredient) => ingredient.name === 'My sorbitol');
  assert.equal(created.custom, true);
  assert.equal(created.formula, 'C6 H14 O6');
});

test('the Save menu opens on its first item, moves with the arrow keys and closes with Escape', async (t) => {
  const host = await open(t, { viewport: { width: 1280, height: 860 } });
  const { page } = host;
  await knsb(host);
  await page.fill('#recipe-name', 'Red Mix');
  await page.click('#btn-save-menu');
  assert.equal(await page.getAttribute('#btn-save-menu', 'aria-expanded'), 'true');
  const focused = () => page.evaluate(() => document.activeElement.id);
  assert.equal(await focused(), 'btn-save');
  await page.keyboard.press('ArrowDown');
  assert.equal(await focused(), 'btn-save-lib');
  await page.keyboard.press('ArrowDown');
  assert.equal(await focused(), 'btn-save');
  await page.keyboard.press('ArrowUp');
  assert.equal(await focused(), 'btn-save-lib');
  // OMBREL_SCREENSHOTS=<folder> keeps pictures of the open menu and of the question, to look at.
  if (process.env.OMBREL_SCREENSHOTS) {
    const clip = { x: 0, y: 0, width: 1280, height: 220 };
    await page.screenshot({ path: path.join(process.env.OMBREL_SCREENSHOTS, 'save-menu.png'), clip });
  }
  await page.keyboard.press('Escape');
  assert.equal(await page.isHidden('#save-menu'), true);
  assert.equal(await focused(), 'btn-save-menu');
  assert.equal(await page.getAttribute('#btn-save-menu', 'aria-expanded'), 'false');
  // A click outside closes it.
  await page.click('#btn-save-menu');
  await page.click('#recipe-notes');
  assert.equal(await page.isHidden('#save-menu'), true);

  await page.click('#btn-new');
  assert.equal(await dialogOpen(page), true);
  if (process.env.OMBREL_SCREENSHOTS) {
    await page.screenshot({ path: path.join(process.env.OMBREL_SCREENSHOTS, 'close-dialog.png') });
  }
});
