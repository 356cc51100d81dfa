// Drop-down menus by keyboard alone: opened from their button, walked with the arrow keys, closed by
// Escape with the focus back on the button, and closed when Tab or Shift+Tab takes the focus out of them.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { STARTED } from './fixtures.js';
import { usePageHost } from './host.js';

const openPage = usePageHost();

// Where the focus is and whether the Save menu is open, as the button announces it.
function state(page) {
  return page.evaluate(() => ({
    focus: document.activeElement?.id ?? '',
    open: !$('save-menu').hidden,
    expanded: $('btn-save-menu').getAttribute('aria-expanded'),
  }));
}

const shut = (focus) => ({ focus, open: false, expanded: 'false' });
const open = (focus) => ({ focus, open: true, expanded: 'true' });

test('the Save menu by keyboard: arrows inside, Escape back to its button, Tab or Shift+Tab out closes it', async (t) => {
  const { page } = await openPage(t, { answer: STARTED });
  const { keyboard } = page;
  const fromButton = async () => {
    await page.focus('#btn-save-menu');
    await keyboard.press('Enter');
    assert.deepEqual(await state(page), open('btn-save'));
  };

  // [keys after opening, where the focus and the menu end up]
  const cases = [
    [['ArrowDown'], open('btn-save-lib')],
    [['ArrowDown', 'ArrowDown'], open('btn-save')],
    [['ArrowUp'], open('btn-save-lib')],
    [['Escape'], shut('btn-save-menu')],
    [['ArrowDown', 'Escape'], shut('btn-save-menu')],
    // The button belongs with its menu; Escape there closes the menu and leaves the focus on it.
    [['Shift+Tab'], open('btn-save-menu')],
    [['Shift+Tab', 'Escape'], shut('btn-save-menu')],
    [['Shift+Tab', 'Shift+Tab'], shut('btn-open')],
    [['Tab'], open('btn-save-lib')],
  ];
  for (const [keys, expected] of cases) {
    await fromButton();
    for (const key of keys) await keyboard.press(key);
    assert.deepEqual(await state(page), expected, keys.join(' '));
    // Once closed, Escape changes nothing more.
    if (!expected.open) {
      await keyboard.press('Escape');
      assert.deepEqual(await state(page), expected, `${keys.join(' ')} Escape`);
    } else {
      await keyboard.press('Escape');
    }
  }

  // Tab past the last item leaves the menu for whatever comes next on the page, and the menu closes
  // behind it; Escape there leaves it closed.
  await fromButton();
  await keyboard.press('Tab');
  await keyboard.press('Tab');
  const away = await page.evaluate(() => ({
    outside: !$('save-wrap').contains(document.activeElement) && document.activeElement !== document.body,
    open: !$('save-menu').hidden,
    expanded: $('btn-save-menu').getAttribute('aria-expanded'),
  }));
  assert.deepEqual(away, { outside: true, open: false, expanded: 'false' });
  await keyboard.press('Escape');
  assert.equal(await page.evaluate(() => $('save-menu').hidden), true);
});

test('a choice made by keyboard closes the menu and gives the focus back to its button', async (t) => {
  const host = await openPage(t, { answer: STARTED });
  const { page } = host;
  // A save whose file dialog is cancelled.
  host.answer('save_recipe', null);
  await page.focus('#btn-save-menu');
  await page.keyboard.press('Enter');
  await page.keyboard.press('Enter');
  assert.deepEqual(await state(page), shut('btn-save-menu'));
  // The mouse still works as before: a press on an item chooses it, a press outside closes the menu.
  await page.click('#btn-save-menu');
  assert.deepEqual((await state(page)).open, true);
  await page.click('#view-formulation', { position: { x: 5, y: 300 } });
  assert.deepEqual((await state(page)).open, false);
  assert.deepEqual(host.pageErrors, []);
});
