// The update box, the update row of Help's About section and the release notes dialog.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { STARTED, startedExcept } from './fixtures.js';
import { usePageHost } from './host.js';

const openPage = usePageHost();

const OFFER = {
  version: '0.68.0',
  current: '0.67.2',
  notes: 'New in 0.68.0: faster maps. Also in 0.67.9: <img src=x onerror="window.__injected=1">fixes.\nThanks.',
};

function box(page) {
  return page.evaluate(() => ({
    shown: !$('update-box').hidden,
    text: $('update-text').textContent,
    status: $('update-status').textContent,
    notes: !$('update-notes').hidden,
    notesHelp: !$('update-notes-help').hidden,
  }));
}

test('a manual check reports an offer, the latest version, or why it could not check', async (t) => {
  const host = await openPage(t, { answer: startedExcept('check_update'), fail: { check_update: 'Could not reach the update server.' } });
  const { page } = host;
  await page.click('button.nav[data-view="help"]');
  await page.click('#update-check');
  await page.waitForFunction(() => $('update-status').textContent !== 'Checking…');
  assert.deepEqual(await box(page), {
    shown: false,
    text: '',
    status: 'Could not reach the update server.',
    notes: false,
    notesHelp: false,
  });

  host.answer('check_update', null);
  await page.click('#update-check');
  await page.waitForFunction(() => $('update-status').textContent === 'You have the latest version.');

  host.answer('check_update', OFFER);
  await page.click('#update-check');
  await page.waitForFunction(() => !$('update-box').hidden);
  assert.deepEqual(await box(page), {
    shown: true,
    text: 'Version 0.68.0 is available.',
    status: 'Version 0.68.0 is available. Use Install and restart in the sidebar.',
    notes: true,
    notesHelp: true,
  });

  await page.click('#update-notes-help');
  const dialog = await page.evaluate(() => ({
    open: $('notes-dialog').open,
    title: $('notes-title').textContent,
    paragraphs: [...$('notes-body').children].map((p) => [p.className, p.querySelector('strong')?.textContent ?? null, p.textContent]),
    images: $('notes-body').querySelectorAll('img').length,
  }));
  assert.deepEqual(dialog, {
    open: true,
    title: "What's new in 0.68.0",
    paragraphs: [
      ['muted', null, 'You have version 0.67.2.'],
      ['', 'New in 0.68.0:', 'New in 0.68.0: faster maps.'],
      ['', 'Also in 0.67.9:', 'Also in 0.67.9: <img src=x onerror="window.__injected=1">fixes.'],
      ['', null, 'Thanks.'],
    ],
    images: 0,
  });
  await page.click('#notes-close');
  assert.equal(await page.evaluate(() => $('notes-dialog').open), false);
});

test('an offer found quietly at start-up shows the box; empty notes hide both "What\'s new" buttons', async (t) => {
  const host = await openPage(t, { answer: { ...STARTED, check_update: { ...OFFER, notes: ' \n ' } } });
  await host.page.waitForFunction(() => !$('update-box').hidden);
  assert.deepEqual(await box(host.page), {
    shown: true,
    text: 'Version 0.68.0 is available.',
    status: '',
    notes: false,
    notesHelp: false,
  });
});

test('installing shows the download progress, and a failed install can be tried again', async (t) => {
  const host = await openPage(t, { answer: { ...STARTED, check_update: OFFER } });
  const { page } = host;
  await page.waitForFunction(() => !$('update-box').hidden);

  // Progress before an install has started changes nothing.
  await host.emit('update-progress', 5);
  assert.equal(await page.textContent('#update-install'), 'Install and restart');

  let finish;
  host.intercept('install_update', () => new Promise((resolve) => (finish = resolve)));
  await page.click('#update-notes');
  await page.click('#notes-install');
  assert.equal(await page.evaluate(() => $('notes-dialog').open), false);
  await host.waitForCalls('install_update');
  assert.deepEqual(
    await page.evaluate(() => [$('update-install').textContent, $('update-install').disabled]),
    ['Downloading…', true],
  );

  assert.equal(await host.emit('update-progress', 42), 1);
  assert.equal(await page.textContent('#update-install'), 'Downloading… 42%');

  finish({ ok: false, error: 'The update signature is not valid.' });
  await page.waitForFunction(() => !$('update-install').disabled);
  assert.deepEqual(
    await page.evaluate(() => [$('update-install').textContent, $('update-text').textContent]),
    ['Try again', 'The update signature is not valid.'],
  );
});
