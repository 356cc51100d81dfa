// The page frame: navigation, the preferences kept by the web view, the way into Help, and outside
// text shown as text.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { STARTED, shownView } from './fixtures.js';
import { usePageHost } from './host.js';

const openPage = usePageHost();

const VIEWS = ['formulation', 'batch', 'library', 'studies', 'compare', 'burn', 'erosive', 'export', 'help'];

test('the navigation buttons switch views, and a reload comes back to the chosen one', async (t) => {
  const host = await openPage(t, { answer: STARTED });
  const { page } = host;
  assert.equal(await shownView(page), 'formulation');

  for (const view of VIEWS) {
    await page.click(`button.nav[data-view="${view}"]`);
    const state = await page.evaluate(() => ({
      shown: [...document.querySelectorAll('section.view')].filter((v) => !v.hidden).map((v) => v.id),
      active: [...document.querySelectorAll('button.nav.active')].map((b) => b.dataset.view),
    }));
    assert.deepEqual(state, { shown: [`view-${view}`], active: [view] });
  }

  // The empty state's button goes where its data-go says.
  await page.click('button.nav[data-view="formulation"]');
  await page.click('#btn-empty-library');
  assert.equal(await shownView(page), 'library');

  await host.reload();
  assert.equal(await shownView(page), 'library');
  assert.equal(await page.locator('button.nav.active').getAttribute('data-view'), 'library');

  // A new start of the program opens on Formulation.
  const fresh = await openPage(t, { answer: STARTED });
  assert.equal(await shownView(fresh.page), 'formulation');
});

test('showView runs the entry hook of the view each time it is shown, the current one included', async (t) => {
  const { page } = await openPage(t, { answer: STARTED });
  const entered = await page.evaluate(async () => {
    const seen = [];
    globalThis.renderCompare = () => seen.push('compare');
    globalThis.renderBurn = () => seen.push('burn');
    globalThis.fitBurn = () => new Promise((resolve) => setTimeout(() => resolve(seen.push('fit')), 20));
    showView('compare');
    showView('compare');
    await showView('burn');
    burn.mode = 'kn';
    await showView('burn');
    return seen;
  });
  assert.deepEqual(entered, ['compare', 'compare', 'burn', 'fit', 'burn']);
});

test('preferences written to local storage survive a reload; refused storage is passed over', async (t) => {
  const host = await openPage(t, { answer: STARTED });
  await host.page.evaluate(() => {
    writePreference(PREF_DETAIL_TAB, 'smoke');
    writePreference(PREF_EROSIVE_MODEL, JSON.stringify({ 'WIMPY RED': 'lenoir_robillard' }));
    writePreference(PREF_EROSIVE_GUIDE, JSON.stringify({ 'WIMPY RED|-|1': true }));
  });
  await host.reload();
  const kept = await host.page.evaluate(() => [
    readPreference(PREF_DETAIL_TAB),
    readPreferenceObject(PREF_EROSIVE_MODEL),
    readPreferenceObject(PREF_EROSIVE_GUIDE),
  ]);
  assert.deepEqual(kept, ['smoke', { 'WIMPY RED': 'lenoir_robillard' }, { 'WIMPY RED|-|1': true }]);

  const refused = await openPage(t, { answer: STARTED, load: false });
  await refused.page.addInitScript(() => {
    for (const name of ['localStorage', 'sessionStorage']) {
      Object.defineProperty(window, name, {
        get() {
          throw new DOMException('Storage is disabled', 'SecurityError');
        },
      });
    }
  });
  await refused.load();
  const read = await refused.page.evaluate(() => {
    writePreference(PREF_DETAIL_TAB, 'smoke');
    showView('studies');
    return [readPreference(PREF_DETAIL_TAB), readPreferenceObject(PREF_EROSIVE_MODEL), currentView()];
  });
  assert.deepEqual(read, [null, {}, 'studies']);
  assert.equal(await refused.startUpState(), 'done');
  assert.deepEqual(refused.pageErrors, []);
});

test('a "?" link opens Help at its section and restarts the highlight; an unknown section does nothing', async (t) => {
  const { page } = await openPage(t, { answer: STARTED });
  await page.evaluate(() => {
    const card = document.querySelector('#view-formulation .card');
    card.append(el('a', { class: 'help-link', href: '#help-about', title: 'Help on this', id: 'to-about' }, '?'));
    card.append(el('a', { class: 'help-link', href: '#help-nowhere', title: 'Help on this', id: 'to-nowhere' }, '?'));
    // Enough help around the section that it has to be scrolled to, and can be.
    document.querySelector('#view-help .help-top').after(el('div', { style: 'height: 3000px' }));
    document.querySelector('#help-about').after(el('div', { style: 'height: 3000px' }));
  });
  await page.click('#to-nowhere');
  assert.equal(await shownView(page), 'formulation');

  await page.click('#to-about');
  assert.equal(await shownView(page), 'help');
  assert.equal(await page.evaluate(() => location.hash), '');
  assert.ok(await page.locator('#help-about').evaluate((s) => s.classList.contains('help-flash')));
  const top = await page.locator('#help-about').evaluate((s) => Math.round(s.getBoundingClientRect().top));
  const viewTop = await page.locator('#view-help').evaluate((v) => Math.round(v.getBoundingClientRect().top));
  assert.ok(top - viewTop < 40, `section at ${top}, view at ${viewTop}`);
});

test('outside text is shown as text, never read as markup', async (t) => {
  const markup = '<img src="x" onerror="window.__injected = true">Bad';
  const { page } = await openPage(t, { answer: STARTED, fail: { list_ingredients: markup } });
  assert.equal(await page.textContent('#error'), markup);
  assert.equal(await page.locator('#error img').count(), 0);

  const shown = await page.evaluate((text) => {
    const built = el('p', { class: 'x' }, text, el('b', {}, text));
    return [built.childNodes.length, built.querySelectorAll('img').length, window.__injected === true];
  }, markup);
  assert.deepEqual(shown, [2, 0, false]);
});
