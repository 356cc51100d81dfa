// Program links on the page: the host answers take_link and sends "ombrel-link", as the shell does when
// Brakel opens "ombrel://formulation/<id>…". The page lands on the linked recipe, view and field, opens the
// recipe from My propellants after the unsaved-work question, or asks for its recipe file.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { shownView, startedExcept } from './fixtures.js';
import { ORIGIN, usePageHost } from './host.js';

const openPage = usePageHost();
const STARTUP = startedExcept('list_ingredients', 'list_propellants');
const METHODS = fileURLToPath(new URL('../fixtures/eb-methods.json', import.meta.url));

const ID = 'vmp_00112233445566778899aabb';
const OTHER = 'vmp_ffeeddccbbaa998877665544';

function recipeDocument(id, name) {
  return {
    format: 'ombrel-recipe',
    version: 1,
    name,
    id,
    revision: 2,
    items: [
      { qor_id: null, name: 'POTASSIUM NITRATE', grams: 65 },
      { qor_id: null, name: 'SORBITOL', grams: 35 },
    ],
  };
}

// A started page with the fixture method registry under Documents/Velmora.
async function open(t) {
  const host = await openPage(t, { answer: STARTUP, load: false });
  const velmora = path.join(host.home, 'Documents', 'Velmora');
  fs.mkdirSync(velmora, { recursive: true });
  fs.copyFileSync(METHODS, path.join(velmora, 'eb-methods.json'));
  await host.load();
  assert.equal(await host.startUpState(), 'done');
  return host;
}

// The link waits for take_link as the shell keeps it; the page takes it as it does on "ombrel-link",
// and this answers once it has followed the link as far as it goes without the user.
function sendLink(host, link) {
  host.answer('take_link', link);
  return host.page.evaluate(() => takeLink());
}

async function openRecipe(host, id, name) {
  await host.page.evaluate((doc) => loadRecipe(doc), recipeDocument(id, name));
}

const status = (page) => page.locator('#status').textContent();
const focusedClass = (page) => page.evaluate(() => document.activeElement?.className ?? '');

test('a link to the recipe on screen goes straight to its view, whatever is unsaved', async (t) => {
  const host = await open(t);
  const { page } = host;
  await openRecipe(host, ID, 'Blue');
  await page.locator('#recipe-notes').fill('unsaved');

  // The event the shell sends brings the page to the link.
  host.answer('take_link', { field: null, id: ID, name: 'Blue', page: 'erosive' });
  await host.emit('ombrel-link');
  await page.waitForFunction(() => currentView() === 'erosive');
  assert.equal(await page.locator('#close-dialog[open]').count(), 0, 'no unsaved-work question');
  assert.equal(await page.locator('#recipe-notes').inputValue(), 'unsaved');
  assert.equal(await page.evaluate(() => document.activeElement === document.body), true, 'nothing focused');
});

test('a field no model uses goes to the Properties tab; a key nobody knows is named', async (t) => {
  const host = await open(t);
  const { page } = host;
  await openRecipe(host, ID, 'Blue');

  await sendLink(host, { field: 'dH_surface', id: ID, name: 'Blue', page: 'erosive' });
  assert.equal(await shownView(page), 'formulation');
  assert.equal(await page.locator('#panel-properties').isHidden(), false);
  assert.equal(
    await status(page),
    'Brakel asked for Heat of surface reaction. No erosive model listed here uses it, so it is shown on the ' +
      'Properties tab.',
  );
  const row = page.locator('#panel-properties tr[data-key="dH_surface"]');
  assert.match(await row.getAttribute('class'), /help-flash/);
  assert.match(await focusedClass(page), /pin-value/);

  await sendLink(host, { field: 'zz', id: ID, name: 'Blue', page: 'erosive' });
  assert.equal(await status(page), 'Brakel asked for zz, which this version of Ombrel does not know.');
  assert.equal(await shownView(page), 'erosive');

  await sendLink(host, { field: 'zz', id: ID, name: 'Blue', page: 'formulation' });
  assert.equal(await shownView(page), 'formulation');
});

test('a recipe in My propellants opens after the unsaved-work question', async (t) => {
  const host = await open(t);
  const { page } = host;
  const saved = await host.command('save_my_propellant', { saved: '2026-12-01', recipe: recipeDocument(ID, 'Kept') });
  assert.equal(saved.ok, true, saved.error);
  await openRecipe(host, OTHER, 'Mine');
  await page.locator('#recipe-notes').fill('unsaved');

  const link = { field: null, id: ID, name: 'Kept', page: 'formulation' };
  let following = sendLink(host, link);
  await page.waitForSelector('#close-dialog[open]');
  assert.equal(
    await page.locator('#close-text').textContent(),
    '"Mine" has changes that have not been saved. Save them before opening Kept for Brakel?',
  );
  await page.click('#close-cancel');
  await following;
  assert.equal(await page.evaluate(() => [recipeId, $('recipe-name').value].join(' ')), `${OTHER} Mine`);

  following = sendLink(host, link);
  await page.waitForSelector('#close-dialog[open]');
  await page.click('#close-discard');
  await following;
  assert.equal(await page.evaluate(() => [recipeId, $('recipe-name').value].join(' ')), `${ID} Kept`);
  assert.deepEqual(await page.evaluate(() => recipeHomes), ['shelf:KEPT']);
  assert.equal(await page.evaluate(() => hasUnsavedWork()), false);
  assert.equal(await status(page), 'Opened Kept from My propellants, as Brakel asked.');
  assert.equal(await shownView(page), 'formulation');
});

test('an unknown recipe is asked for by file; only the right file follows the link', async (t) => {
  const host = await open(t);
  const { page } = host;
  const files = {};
  for (const [name, id] of [
    ['other', OTHER],
    ['right', ID],
  ]) {
    files[name] = path.join(host.home, `${name}.omrec`);
    fs.writeFileSync(files[name], JSON.stringify(recipeDocument(id, name)));
  }

  await sendLink(host, { field: 'T_surface', id: ID, name: null, page: 'erosive' });
  assert.equal(await page.locator('#link-dialog[open]').count(), 1);
  assert.equal(await page.locator('#link-title').textContent(), 'Open the recipe for Brakel');
  assert.equal(
    await page.locator('#link-text').textContent(),
    'Brakel asked to open the propellant Brakel is working on at Burning-surface temperature. That recipe is not ' +
      'open and is not in My propellants. Open its recipe file and Ombrel goes straight there.',
  );
  assert.equal(await page.locator('#link-error').isHidden(), true);

  // A newer link takes the dialog over; a name from a library file is text.
  await sendLink(host, { field: null, id: ID, name: '<b>x</b>', page: 'formulation' });
  assert.equal(
    await page.locator('#link-text').textContent(),
    'Brakel asked to open "<b>x</b>". That recipe is not open and is not in My propellants. Open its recipe file ' +
      'and Ombrel goes straight there.',
  );
  assert.equal(await page.locator('#link-text b').count(), 0);
  if (process.env.OMBREL_SCREENSHOTS) {
    await page.screenshot({ path: path.join(process.env.OMBREL_SCREENSHOTS, 'link-dialog.png') });
  }

  host.dialogs('open_recipe', [files.other]);
  await page.click('#link-open');
  await page.waitForFunction(() => !$('link-error').hidden);
  assert.equal(
    await page.locator('#link-error').textContent(),
    'That file is a different propellant from the one Brakel asked for. It is open now; try another file, or close ' +
      'this.',
  );
  assert.equal(await page.evaluate(() => recipeId), OTHER);
  assert.equal(await page.locator('#link-dialog[open]').count(), 1);

  host.dialogs('open_recipe', [files.right]);
  await page.click('#link-open');
  await page.waitForFunction(() => !$('link-dialog').open);
  assert.equal(await page.evaluate(() => [recipeId, linkWanted]).then(JSON.stringify), JSON.stringify([ID, null]));
  assert.equal(await shownView(page), 'formulation');

  // "Not now" leaves everything as it was.
  await sendLink(host, { field: null, id: 'vmp_000000000000000000000000', name: 'Gone', page: 'formulation' });
  await page.click('#link-close');
  assert.equal(await page.locator('#link-dialog[open]').count(), 0);
  assert.equal(await page.evaluate(() => [recipeId, linkWanted]).then(JSON.stringify), JSON.stringify([ID, null]));
});

test('a link taken at start-up, before the field registry is in, names its field once the registry arrives', async (t) => {
  const host = await openPage(t, { answer: { ...STARTUP, take_link: { field: 'particles', id: ID, name: null, page: 'erosive' } }, load: false });
  // The start-up's own request for the registry is held until the dialog has named the field.
  let release;
  const held = new Promise((resolve) => {
    release = resolve;
  });
  let first = true;
  host.intercept('erosive_fields', async (args, forward) => {
    if (first) {
      first = false;
      await held;
    }
    return forward();
  });
  await host.page.goto(`${ORIGIN}/index.html`);
  const { page } = host;
  await page.waitForFunction(() => $('link-dialog').open);
  await page.waitForFunction(() => $('link-text').textContent.includes(' at Particle size per ingredient line. '));
  release();
  await host.waitForStartUp();
  assert.deepEqual(host.pageErrors, []);
});

// Where a link to a field of the Erosive Burning page lands, from the model chosen before it: the row
// flashed, its entry box open and focused when the row still wants a value, and the first later model
// that lists the field chosen (and remembered for the recipe) when the chosen one does not.
test('a link to an erosive field lands on its row, in the model that lists it', async (t) => {
  const host = await open(t);
  const { page } = host;
  await openRecipe(host, ID, 'Blue');
  await page.locator('#recipe-notes').fill('unsaved');
  await page.evaluate(() => showView('erosive'));

  // [model before, field, model after, state of its row, entry box focused]
  for (const [before, field, after, state, box] of [
    ['M-MA', 'T_surface', 'M-MA', 'missing', true],
    ['M-MA', 'Pr', 'M-MA', 'caveat', true],
    ['M-MA', 'T_flame', 'M-MA', 'met', false],
    ['M-LR', 'T_surface', 'M-MA', 'missing', true],
    ['M-LR', 'gamma', 'M-KG', 'met', false],
    ['all models', 'T_surface', 'M-MA', 'missing', true],
  ]) {
    const name = `${before} → ${field}`;
    await page.evaluate(async (model) => {
      await showView('erosive');
      if (model === 'all models') {
        await setAllModels(true);
      } else {
        await setAllModels(false);
        $('eb-model').value = model;
        $('eb-model').dispatchEvent(new Event('change'));
        await refreshErosive();
      }
      showView('formulation');
    }, before);

    await sendLink(host, { field, id: ID, name: 'Blue', page: 'erosive' });
    assert.equal(await shownView(page), 'erosive', name);
    assert.equal(await page.locator('#close-dialog[open]').count(), 0, `${name}: no unsaved-work question`);
    assert.deepEqual(
      await page.evaluate(() => [ebModel, $('eb-model').value, modelMemory().Blue, $('eb-all').ariaPressed]),
      [after, after, after, 'false'],
      name,
    );
    const landed = page.locator(`#eb-body tr.eb-row[data-key="${field}"]`);
    assert.match(await landed.getAttribute('class'), /help-flash/, name);
    assert.match(await landed.getAttribute('class'), new RegExp(`state-row-${state}\\b`), name);
    const focus = await landed.evaluate((row) => {
      const active = document.activeElement;
      return { entry: row.nextElementSibling?.classList.contains('eb-entry') ?? false, inEntry: active?.matches('.eb-entry .pin-value') ?? false };
    });
    assert.deepEqual(focus, { entry: box, inEntry: box }, name);
  }
  if (process.env.OMBREL_SCREENSHOTS) {
    await page.screenshot({ path: path.join(process.env.OMBREL_SCREENSHOTS, 'link-erosive-row.png') });
  }
  assert.equal(await page.locator('#recipe-notes').inputValue(), 'unsaved');
  assert.deepEqual(host.pageErrors, []);
});
