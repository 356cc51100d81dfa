// The ingredient picker as a new user meets it: the drawer of a narrow window, opened, picked from and
// closed by button, Escape and a press outside, and the list worked from the keyboard alone.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { startedExcept } from './fixtures.js';
import { usePageHost } from './host.js';

const openPage = usePageHost();

async function open(t, options = {}) {
  const host = await openPage(t, { answer: startedExcept('list_ingredients', 'list_propellants'), ...options });
  assert.equal(await host.startUpState(), 'done');
  return host;
}

async function idsOf(host, names) {
  const { result } = await host.command('list_ingredients');
  return names.map((name) => result.find((ingredient) => ingredient.name === name).index);
}

// Waits until the page has shown the answer to its newest request.
async function settled(host) {
  await host.page.waitForFunction(
    () => solveTimer === null && $('status').textContent === '' && !$('tiles').classList.contains('stale'),
  );
}

test('at 960 px the drawer opens, adds by click without a solve, and closes by button, Escape and a press outside', async (t) => {
  const host = await open(t, { viewport: { width: 960, height: 700 } });
  const { page } = host;
  const drawerShown = () => page.evaluate(() => getComputedStyle($('picker')).display !== 'none');
  assert.equal(await drawerShown(), false);

  await page.click('#btn-picker-open');
  assert.equal(await drawerShown(), true);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'search');
  // The drawer is wider than the compact column: its entries show their formula line again.
  await page.fill('#search', 'ammonium perchlorate');
  const ap = page.locator('#ingredient-list li', { hasText: /^Ammonium perchlorate \(AP\)/ }).first();
  assert.equal(await ap.locator('.muted').isVisible(), true);
  await ap.click();
  const [apIndex] = await idsOf(host, ['AMMONIUM PERCHLORATE (AP)']);
  assert.deepEqual(
    await page.evaluate(() => ({
      lines: recipe,
      focused: document.activeElement === document.querySelector('#recipe tbody input'),
      stale: $('tiles').classList.contains('stale'),
      timer: solveTimer,
    })),
    { lines: [{ index: apIndex, grams: 0 }], focused: true, stale: false, timer: null },
  );
  // A line of 0 g changes nothing that is solved: no request, no dimmed tiles, no solve waiting to start.
  await host.quiet();
  assert.equal(host.callsOf('solve_formulation').length, 0);

  await page.keyboard.press('Escape');
  assert.equal(await drawerShown(), false);
  assert.equal(await page.evaluate(() => document.activeElement === document.querySelector('#recipe tbody input')), true);

  await page.click('#btn-picker-open');
  await page.click('#btn-picker-close');
  assert.equal(await drawerShown(), false);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'btn-picker-open');

  await page.click('#btn-picker-open');
  await page.mouse.click(900, 400);
  assert.equal(await drawerShown(), false);

  // Removing the line of 0 g sends nothing either.
  await page.click('#recipe tbody button.icon');
  assert.deepEqual(await page.evaluate(() => [recipe.length, solveTimer, $('tiles').classList.contains('stale')]), [0, null, false]);
  await host.quiet();
  assert.equal(host.callsOf('solve_formulation').length, 0);
  assert.deepEqual(host.pageErrors, []);
});

test('from the keyboard alone: search, arrow down to an entry, Enter adds it', async (t) => {
  const host = await open(t);
  const { page } = host;
  await page.focus('#search');
  await page.keyboard.type('sorb');
  await page.keyboard.press('ArrowDown');
  assert.match(await page.evaluate(() => document.activeElement.textContent), /^Sorbitol/);
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('Enter');
  const [sorbitol] = await idsOf(host, ['SORBITOL']);
  assert.deepEqual(await page.evaluate(() => recipe), [{ index: sorbitol, grams: 0 }]);
  // The weight takes the focus; typing it solves.
  await page.keyboard.type('35');
  await settled(host);
  assert.deepEqual(host.callsOf('solve_formulation').at(-1).args.req.items, [{ index: sorbitol, grams: 35 }]);

  // Up from the first entry goes back to the search box; Tab reaches the list at one entry only.
  await page.focus('#search');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowUp');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'search');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'category');
  await page.keyboard.press('Tab');
  assert.match(await page.evaluate(() => document.activeElement.textContent), /^Sorbitol/);
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'btn-new-ingredient');
});
