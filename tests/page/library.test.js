// The Propellant Library view against the real commands: the search, the cards and their performance
// lines solved at most three at a time and once per page, deleting with a second click, loading with
// the unsaved-work question, a preset with its own identity, and the source line's address button.
import assert from 'node:assert/strict';
import path from 'node:path';
import { test } from 'node:test';
import { startedExcept } from './fixtures.js';
import { usePageHost } from './host.js';
import { loadPageScript, plain } from './script.js';

const openPage = usePageHost();
const STARTUP = startedExcept('list_ingredients', 'list_propellants');

const AP = 'AMMONIUM PERCHLORATE (AP)';
const HTPB = 'R45 HTPB (UTC)';
const KNO3 = 'POTASSIUM NITRATE';
const SORBITOL = 'SORBITOL';

test('a source ends in an address or it is plain text', () => {
  const script = loadPageScript();
  const sourceAddress = script('sourceAddress');
  const cases = [
    ['www.example.org/kn', { before: '', url: 'https://www.example.org/kn', domain: 'example.org' }],
    ['Nakka, WWW.Nakka-Rocketry.net/sorb.html', { before: 'Nakka', url: 'https://WWW.Nakka-Rocketry.net/sorb.html', domain: 'Nakka-Rocketry.net' }],
    ['Paper at http://x.example.com', { before: 'Paper at', url: 'http://x.example.com', domain: 'x.example.com' }],
    ['Generic textbook ratio', null],
    ['see nakka.net.', null],
    ['version 1.5', null],
  ];
  for (const [text, expected] of cases) assert.deepEqual(plain(sourceAddress(text)), expected, text);
});

// A recipe document as the page would keep it, by ingredient names.
function savedRecipe(name, lines, extra = {}) {
  return {
    format: 'ombrel-recipe',
    version: 1,
    name,
    notes: '',
    chamber_psi: 800,
    exit_psi: 14.7,
    database: 'cea',
    allow_ions: false,
    items: lines.map(([ingredient, grams]) => ({ qor_id: null, name: ingredient, grams })),
    ...extra,
  };
}

async function open(t, { saved = [], hold = false } = {}) {
  const host = await openPage(t, { answer: STARTUP, load: false });
  for (const recipe of saved) {
    const answer = await host.command('save_my_propellant', { saved: '2026-12-01', recipe });
    assert.equal(answer.ok, true, answer.error);
  }
  const solving = { inFlight: 0, most: 0, waiting: [], requests: [] };
  if (hold) {
    host.intercept('solve_formulation', async (args, forward) => {
      solving.inFlight += 1;
      solving.most = Math.max(solving.most, solving.inFlight);
      solving.requests.push(JSON.stringify(args.req));
      await new Promise((resolve) => solving.waiting.push(resolve));
      const answer = await forward();
      solving.inFlight -= 1;
      return answer;
    });
  }
  await host.load();
  assert.equal(await host.startUpState(), 'done');
  return { host, solving };
}

const tick = () => new Promise((resolve) => setTimeout(resolve, 10));

// Waits until every solve the page has in flight, once its observer has had two frames to queue the
// lines in view, is held by the host.
async function heldSolvesArrived(page, solving) {
  const asked = await page.evaluate(
    () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve(perfRunning)))),
  );
  while (solving.waiting.length < asked) await tick();
}

// Answers the held solves one at a time as they arrive, until the page has none in flight and none queued.
async function answerHeldSolves(page, solving) {
  for (;;) {
    const next = solving.waiting.shift();
    if (next) {
      next();
      continue;
    }
    if (solving.inFlight === 0 && (await page.evaluate(() => perfRunning === 0 && perfQueue.length === 0))) return;
    await tick();
  }
}

const cardNames = (page) => page.$$eval('#preset-list .preset h3', (heads) => heads.map((head) => head.textContent));

test('search, cards and their performance: three solves at most in flight, each request once per page', async (t) => {
  const { host, solving } = await open(t, {
    saved: [
      savedRecipe('Red Mix', [
        [AP, 80],
        [HTPB, 20],
      ]),
      savedRecipe('Sugar Test', [
        [KNO3, 65],
        [SORBITOL, 35],
      ]),
    ],
    hold: true,
  });
  const { page } = host;
  await page.click('button.nav[data-view="library"]');
  await page.waitForFunction(() => document.querySelectorAll('#preset-list .preset').length > 10);
  assert.deepEqual((await cardNames(page)).slice(0, 2), ['Red Mix', 'Sugar Test']);

  // Answers come back one at a time; never more than three are asked at once.
  await heldSolvesArrived(page, solving);
  assert.equal(solving.waiting.length, 3);
  await answerHeldSolves(page, solving);
  assert.equal(solving.most, 3);
  assert.ok(solving.requests.length >= 3);
  assert.equal(new Set(solving.requests).size, solving.requests.length, 'each request solved once');

  const line = await page.textContent('#preset-list .preset:first-of-type .perf');
  assert.match(line, /^Isp \d+\.\d s · c\* \d,\d{3} ft\/s · ideal, 800 psi to 14\.7 psi$/);

  // The search keeps entries that hold every word; a redraw solves nothing already known.
  const asked = solving.requests.length;
  await page.fill('#preset-search', '  ap  HTPB ');
  const shown = await cardNames(page);
  assert.ok(shown.includes('Red Mix'));
  assert.ok(!shown.includes('Sugar Test'));
  assert.ok(!shown.some((name) => /KN|LOX|Black/.test(name)), shown.join(', '));
  assert.ok(shown.includes('AP/HTPB 80/20'));
  await heldSolvesArrived(page, solving);
  for (const release of solving.waiting.splice(0)) release();
  const again = solving.requests.slice(asked);
  assert.ok(again.every((request) => !solving.requests.slice(0, asked).includes(request)));

  await page.fill('#preset-search', 'no such thing');
  assert.deepEqual(
    await page.$$eval('#preset-list > *', (nodes) => nodes.map((node) => node.textContent)),
    ['My propellants', 'None of your propellants match the search.', 'Reference formulations', 'No reference formulations match.'],
  );
});

test('Delete asks for a second click and tells its failure on the card; Load asks about unsaved work first', async (t) => {
  const { host } = await open(t, {
    saved: [
      savedRecipe('Red Mix', [
        [AP, 80],
        [HTPB, 20],
      ]),
      savedRecipe('Sugar Test', [
        [KNO3, 65],
        [SORBITOL, 35],
      ]),
    ],
  });
  const { page } = host;
  await page.click('button.nav[data-view="library"]');
  const card = (name) => page.locator('#preset-list .preset', { has: page.locator('h3', { hasText: name }) });

  // A failed Delete is told on the card clicked, after the list is drawn again.
  host.fail('delete_my_propellant', 'Could not save your propellants: Permission denied');
  await card('Red Mix').locator('button', { hasText: 'Delete' }).click();
  await card('Red Mix').locator('button', { hasText: 'Click again to delete' }).click();
  await host.waitForCalls('delete_my_propellant');
  await card('Red Mix').locator('.card-error').waitFor();
  assert.equal(await card('Red Mix').locator('.card-error').textContent(), 'Could not save your propellants: Permission denied');
  assert.equal(await card('Red Mix').locator('button').nth(1).textContent(), 'Delete');
  assert.equal(await page.isHidden('#preset-error'), true);
  if (process.env.OMBREL_SCREENSHOTS) {
    await card('Red Mix').screenshot({ path: path.join(process.env.OMBREL_SCREENSHOTS, 'library-delete-error.png') });
  }
  host.restore('delete_my_propellant');

  await card('Sugar Test').locator('button', { hasText: 'Delete' }).click();
  assert.equal(await card('Sugar Test').locator('button').nth(1).textContent(), 'Click again to delete');
  assert.equal(host.callsOf('delete_my_propellant').length, 1);
  await card('Sugar Test').locator('button', { hasText: 'Click again to delete' }).click();
  await host.waitForCalls('delete_my_propellant', 2);
  await page.waitForFunction(() => !$('preset-list').textContent.includes('Sugar Test'));
  assert.deepEqual((await host.command('list_my_propellants')).result.map((entry) => entry.name), ['Red Mix']);

  // Unsaved work on the Formulation page: Load asks before anything is replaced.
  const { result } = await host.command('list_ingredients');
  await page.evaluate((index) => {
    recipe = [{ index, grams: 50 }];
    renderRecipe();
  }, result.find((entry) => entry.name === KNO3).index);
  await card('Red Mix').locator('button', { hasText: 'Load' }).click();
  await page.waitForSelector('#close-dialog[open]');
  assert.match(await page.textContent('#close-text'), /before loading another recipe\?$/);
  await page.click('#close-discard');
  await page.waitForFunction(() => currentView() === 'formulation' && $('recipe-name').value === 'Red Mix');
  assert.deepEqual(await page.evaluate(() => recipeHomes), ['shelf:RED MIX']);
  assert.equal(await page.evaluate(() => pcPsi()), 800);
});

test('Save to My propellants asks before it replaces another saved recipe of that name, never its own', async (t) => {
  const { host } = await open(t, { saved: [savedRecipe('Red Mix', [[SORBITOL, 10]])] });
  const { page } = host;
  const shelfItems = async () => (await host.command('list_my_propellants')).result.map((entry) => entry.recipe.items.length);
  const { result } = await host.command('list_ingredients');
  await page.evaluate((items) => {
    recipe = items;
    $('recipe-name').value = ' red mix ';
    renderRecipe();
    markSaved();
    recipe[0].grams = 66;
  }, [KNO3, SORBITOL].map((name, at) => ({ index: result.find((entry) => entry.name === name).index, grams: [65, 35][at] })));
  const saveToShelf = async () => {
    await page.click('#btn-save-menu');
    await page.click('#btn-save-lib');
  };

  // Escape, or Cancel, keeps the saved recipe and sends nothing.
  await saveToShelf();
  await page.waitForSelector('#shelf-dialog[open]');
  assert.equal(await page.textContent('#shelf-text'),
    'A recipe named "Red Mix" is already in My propellants, saved 2026-12-01. Replacing it overwrites it with this recipe.');
  if (process.env.OMBREL_SCREENSHOTS) {
    await page.screenshot({ path: path.join(process.env.OMBREL_SCREENSHOTS, 'shelf-dialog.png') });
  }
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !$('shelf-dialog').open);
  await saveToShelf();
  await page.click('#shelf-cancel');
  assert.equal(host.callsOf('save_my_propellant').length, 0);
  assert.deepEqual(await shelfItems(), [1]);
  assert.equal(await page.evaluate(() => hasUnsavedWork()), true);

  await saveToShelf();
  await page.click('#shelf-replace');
  await host.waitForCalls('save_my_propellant');
  await page.waitForFunction(() => $('status').textContent === 'updated in My propellants');
  assert.deepEqual(await shelfItems(), [2]);

  // The shelf is now this recipe's own place: saving there again asks nothing.
  await saveToShelf();
  await host.waitForCalls('save_my_propellant', 2);
  assert.equal(await page.evaluate(() => $('shelf-dialog').open), false);
  assert.deepEqual(host.pageErrors, []);
});

test('a preset with its own identity loads as its home, so saving it makes a copy', async (t) => {
  const { host } = await open(t);
  const { page } = host;
  await page.click('button.nav[data-view="library"]');
  const wimpy = page.locator('#preset-list .preset', { has: page.locator('h3', { hasText: 'Wimpy Red' }) });
  await wimpy.locator('button', { hasText: 'Load' }).click();
  // The name is in before the load has finished; its home is set last.
  await page.waitForFunction(
    () => currentView() === 'formulation' && $('recipe-name').value === 'Wimpy Red' && recipeHomes.length > 0,
  );
  const homes = await page.evaluate(() => recipeHomes);
  assert.equal(homes.length, 1);
  assert.match(homes[0], /^preset:vmp_[0-9a-f]{24}$/);
  assert.equal(await page.evaluate(() => hasUnsavedWork()), false);

  await page.evaluate(() => saveToMyPropellants());
  const [entry] = (await host.command('list_my_propellants')).result;
  assert.equal(entry.name, 'Wimpy Red');
  assert.equal(entry.recipe.id, undefined);
});

test('the source button copies the whole address and shows the site again after a moment', async (t) => {
  const { host } = await open(t);
  const { page } = host;
  await host.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: 'https://ombrel.test' });
  const button = await page.evaluate(() => {
    const line = sourceLine('www.example.org/kn');
    line.id = 'source-probe';
    document.body.append(line);
    return [line.firstChild.textContent, line.querySelector('button').textContent, line.querySelector('button').title];
  });
  assert.deepEqual(button, ['Source: ', 'example.org', 'Copy the address: https://www.example.org/kn']);
  await page.click('#source-probe button');
  await page.waitForFunction(() => $('source-probe').querySelector('button').textContent === 'Copied');
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'https://www.example.org/kn');
  await page.waitForFunction(() => $('source-probe').querySelector('button').textContent === 'example.org', null, {
    timeout: 3000,
  });
  const plainLine = await page.evaluate(() => sourceLine('Generic textbook ratio').textContent);
  assert.equal(plainLine, 'Source: Generic textbook ratio');
});
