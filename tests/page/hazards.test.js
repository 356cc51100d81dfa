// Hazard flags: the banner in the Formulation page's Results card and the list on the Batch Sheet,
// from the real check_hazards after every solve; only the newest answer shows, and a failing check
// shows nothing.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { shownView, startedExcept } from './fixtures.js';
import { usePageHost } from './host.js';

const openPage = usePageHost();

// The real library, so ids and names are the built-in ones.
const STARTUP = startedExcept('list_ingredients');

// Sodium chlorate, sulfur, ammonium perchlorate and aluminium, by built-in id.
const RISKY = [
  { index: 822, grams: 30 },
  { index: 841, grams: 10 },
  { index: 108, grams: 40 },
  { index: 34, grams: 20 },
];

async function open(t) {
  const host = await openPage(t, { answer: STARTUP });
  assert.equal(await host.startUpState(), 'done');
  return host;
}

// Puts the lines in the recipe and asks for their flags as the newest solve would.
function check(page, items, chamberT) {
  return page.evaluate(
    async ([lines, t]) => {
      recipe = lines.map((line) => ({ ...line }));
      await updateHazards(lines, t, ++solveSeq);
    },
    [items, chamberT],
  );
}

// Each child of a place: its tag, classes, label, title and detail as shown.
function placeNodes(page, id) {
  return page.$$eval(`#${id} > *`, (nodes) =>
    nodes.map((node) => ({
      tag: node.tagName.toLowerCase(),
      class: node.className,
      label: node.querySelector('.lvl')?.textContent ?? null,
      title: node.querySelector('b')?.textContent ?? null,
      detail: node.querySelector('.hz-detail')?.textContent ?? null,
    })),
  );
}

test('the banner shows Danger in full, folds the others and leads to help; the Batch Sheet shows all', async (t) => {
  const host = await open(t);
  const { page } = host;
  await check(page, RISKY, 3700);

  const [call] = host.callsOf('check_hazards');
  assert.deepEqual(call.args, { items: RISKY, chamberTK: 3700 });
  assert.equal(call.ok, true);

  const banner = await placeNodes(page, 'hazards');
  assert.deepEqual(
    banner.map((node) => [node.tag, node.class, node.label, node.title]),
    [
      ['div', 'hz danger', 'Danger', 'Chlorate with sulfur'],
      ['div', 'hz danger', 'Danger', 'Chlorate with an ammonium salt'],
      ['div', 'hz danger', 'Danger', 'Chlorate with metal powder'],
      ['details', 'hz caution', 'Caution', 'Chlorate oxidizer'],
      ['details', 'hz caution', 'Caution', 'Perchlorate with sulfur'],
      ['details', 'hz note', 'Note', 'Unusually hot flame'],
      ['div', 'foot', null, null],
    ],
  );
  assert.equal(await page.isVisible('#hazards'), true);

  // Danger: its detail at once.
  const danger = page.locator('#hazards > .hz.danger').first();
  assert.equal(await danger.locator('.hz-detail').isVisible(), true);
  assert.equal(
    banner[0].detail,
    'Sodium chlorate with Sulfur can ignite spontaneously and is extremely sensitive to friction and impact. ' +
      'Do not mix them.',
  );
  // Library names in reading form, the tag kept.
  assert.match(banner[1].detail, /^Sodium chlorate with Ammonium perchlorate \(AP\) can form ammonium chlorate/);

  // Caution: a closed disclosure whose summary is the label and the title; a click opens it.
  const caution = page.locator('#hazards > details.hz.caution').first();
  assert.equal(await caution.evaluate((node) => node.open), false);
  assert.equal(await caution.locator('summary').textContent(), 'Caution Chlorate oxidizer');
  assert.equal(await caution.locator('.hz-detail').isVisible(), false);
  await caution.locator('summary').click();
  assert.equal(await caution.locator('.hz-detail').isVisible(), true);

  // The Batch Sheet: every flag open, no foot.
  const sheet = await placeNodes(page, 'batch-hazards');
  assert.deepEqual(
    sheet.map((node) => [node.tag, node.title, node.detail]),
    banner.slice(0, 6).map((node) => ['div', node.title, node.detail]),
  );
  assert.equal(await page.$eval('#batch-hazards', (node) => node.hidden), false);
  await page.emulateMedia({ media: 'print' });
  const printed = (selector) =>
    page.$eval(selector, (node) => {
      const style = getComputedStyle(node);
      return [style.color, style.backgroundColor, style.borderTopColor, style.borderLeftWidth];
    });
  const blackOnWhite = ['rgb(0, 0, 0)', 'rgb(255, 255, 255)', 'rgb(0, 0, 0)', '4px'];
  assert.deepEqual(await printed('#batch-hazards .hz.danger'), blackOnWhite);
  assert.deepEqual(await printed('#batch-hazards .hz.caution'), blackOnWhite);
  await page.emulateMedia({ media: 'screen' });

  // The foot, and its way to the help section.
  const foot = page.locator('#hazards > .foot');
  assert.equal(
    await foot.textContent(),
    'Flags cover a short list of well-known hazards. A recipe with no flag has not been shown to be safe. ?',
  );
  const link = foot.locator('a.help-link');
  assert.equal(await link.getAttribute('title'), 'Help on hazard flags');
  await link.click();
  assert.equal(await shownView(page), 'help');
  assert.equal(await page.isVisible('#help-hazards'), true);
});

test('a failing check shows no flags and no message; an older answer is dropped', async (t) => {
  const host = await open(t);
  const { page } = host;
  const hidden = () => page.evaluate(() => [$('hazards').hidden, $('batch-hazards').hidden]);
  const empty = () => page.evaluate(() => $('hazards').childElementCount + $('batch-hazards').childElementCount);

  assert.deepEqual(await hidden(), [true, true]);
  await check(page, RISKY, null);
  assert.deepEqual(await hidden(), [false, false]);

  // An unknown id with a weight fails the check: not the other lines' flags, and no error shown.
  await check(page, [...RISKY, { index: 999999, grams: 1 }], null);
  assert.equal(host.callsOf('check_hazards').at(-1).error, 'Unknown ingredient #999999');
  assert.deepEqual(await hidden(), [true, true]);
  assert.equal(await empty(), 0);
  assert.equal(await page.isVisible('#error'), false);

  // Two solves in quick succession: the first answer arrives last and is dropped.
  let release;
  const held = new Promise((resolve) => {
    release = resolve;
  });
  host.intercept('check_hazards', async (args, forward) => {
    if (args.items.length === 1) await held;
    return forward();
  });
  await page.evaluate(
    ([older, newer]) => {
      recipe = newer.map((line) => ({ ...line }));
      window.olderCheck = updateHazards(older, null, ++solveSeq);
      return updateHazards(newer, null, ++solveSeq);
    },
    [[RISKY[0]], RISKY.slice(0, 2)],
  );
  release();
  await page.evaluate(() => window.olderCheck);
  assert.deepEqual(
    await page.$$eval('#hazards .hz b', (titles) => titles.map((title) => title.textContent)),
    ['Chlorate with sulfur', 'Chlorate oxidizer'],
  );
});

test('flag texts go in as text', async (t) => {
  const host = await open(t);
  const { page } = host;
  const title = '<img src=x onerror="window.injected = true">';
  host.answer('check_hazards', [{ severity: 'Danger', title, detail: '<b>bold</b>' }]);
  await check(page, RISKY, null);
  assert.equal(await page.$eval('#hazards .hz b', (node) => node.textContent), title);
  assert.equal(await page.$eval('#hazards .hz-detail', (node) => node.textContent), '<b>bold</b>');
  assert.equal(await page.$$eval('#hazards img, #batch-hazards img', (nodes) => nodes.length), 0);
  assert.equal(await page.evaluate(() => window.injected ?? false), false);
});

test('every solve asks for the flags; a failed solve keeps the composition flags beside its error', async (t) => {
  const host = await open(t);
  const { page } = host;
  const titles = () => page.$$eval('#hazards .hz b', (nodes) => nodes.map((node) => node.textContent));
  for (const [at, line] of RISKY.entries()) {
    await page.evaluate((id) => addIngredient(id), line.index);
    await page.locator('#recipe tbody input').nth(at).fill(String(line.grams));
  }
  // The whole recipe's flags, at the temperature of the solve of the same lines.
  await page.waitForFunction(() => solveTimer === null && document.querySelectorAll('#hazards .hz').length === 6);
  const solved = host.callsOf('solve_formulation').at(-1);
  const checked = host.callsOf('check_hazards').at(-1);
  assert.equal(solved.ok, true, solved.error);
  assert.deepEqual(solved.args.req.items, RISKY);
  assert.deepEqual(checked.args, { items: RISKY, chamberTK: solved.result.chamber.t_k });
  assert.ok(solved.result.chamber.t_k >= 3600);
  const composition = [
    'Chlorate with sulfur',
    'Chlorate with an ammonium salt',
    'Chlorate with metal powder',
    'Chlorate oxidizer',
    'Perchlorate with sulfur',
  ];
  assert.deepEqual(await titles(), [...composition, 'Unusually hot flame']);

  // Exit above chamber: the solve fails, the check goes on without a temperature.
  const before = host.callsOf('check_hazards').length;
  await page.fill('#pe', '5000');
  await page.waitForFunction(() => lastResult === null && document.querySelectorAll('#hazards .hz').length === 5);
  assert.equal(host.callsOf('check_hazards').length, before + 1);
  assert.equal(host.callsOf('check_hazards').at(-1).args.chamberTK, null);
  assert.equal(await page.textContent('#error'), 'Exit pressure must be below chamber pressure.');
  assert.equal(await page.isVisible('#hazards'), true);
  assert.deepEqual(await titles(), composition);

  // No line with a weight: no solve, no check, no flags.
  const checks = host.callsOf('check_hazards').length;
  await page.evaluate(() => {
    for (const line of recipe) line.grams = 0;
    renderRecipe();
    return runSolve();
  });
  assert.deepEqual(await page.evaluate(() => [hazards.length, $('hazards').hidden, $('batch-hazards').hidden]), [
    0,
    true,
    true,
  ]);
  assert.equal(host.callsOf('check_hazards').length, checks);
});
