// Hazard flags: the banner in the Formulation page's Results card and the list on the Batch Sheet,
// from the real check_hazards; only the newest answer shows, and a failing check shows nothing.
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
    'SODIUM CHLORATE with SULFUR can ignite spontaneously and is extremely sensitive to friction and impact. ' +
      'Do not mix them.',
  );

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
