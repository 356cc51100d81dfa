// The update box in the side navigation, the update row of Help's About section and the release
// notes dialog.

import { callCommand } from './bridge.js';
import { $, el, errText } from './frame.js';

let installing = false; // while install_update runs, its progress events relabel the button

// "1.2.3:", "New in 1.2.3:" or "Also in 1.2.3:" — where a release's notes begin.
const VERSION_MENTION = String.raw`(?:New in |Also in )?\d+\.\d+\.\d+:`;

// The release notes as paragraphs: {mention, text}, mention being the version that leads the
// paragraph or null. A mention that follows a full stop or a semicolon on the same line starts a
// paragraph of its own.
function notesParagraphs(notes) {
  const broken = String(notes ?? '').replace(new RegExp(`([.;])\\s+(?=${VERSION_MENTION})`, 'g'), '$1\n');
  const leading = new RegExp(`^${VERSION_MENTION}`);
  return broken
    .split(/(?:\r?\n)+/)
    .map((piece) => piece.trim())
    .filter((piece) => piece !== '')
    .map((piece) => {
      const mention = piece.match(leading)?.[0] ?? null;
      return { mention, text: mention ? piece.slice(mention.length).trim() : piece };
    });
}

function showNotes(offer) {
  const paragraphs = notesParagraphs(offer.notes);
  const any = paragraphs.length > 0;
  $('update-notes').hidden = !any;
  $('update-notes-help').hidden = !any;
  $('notes-title').textContent = `What's new in ${offer.version}`;
  $('notes-body').replaceChildren(
    el('p', { class: 'muted' }, `You have version ${offer.current}.`),
    ...paragraphs.map(({ mention, text }) =>
      mention ? el('p', {}, el('strong', {}, mention), ' ', text) : el('p', {}, text),
    ),
  );
}

export async function checkForUpdate(manual) {
  const status = $('update-status');
  if (manual) status.textContent = 'Checking…';
  let offer;
  try {
    offer = await callCommand('check_update');
  } catch (error) {
    if (manual) status.textContent = errText(error);
    return;
  }
  if (offer) {
    $('update-text').textContent = `Version ${offer.version} is available.`;
    $('update-box').hidden = false;
    showNotes(offer);
    if (manual) status.textContent = `Version ${offer.version} is available. Use Install and restart in the sidebar.`;
  } else {
    $('update-notes-help').hidden = true;
    if (manual) status.textContent = 'You have the latest version.';
  }
}

async function installUpdate() {
  const button = $('update-install');
  button.disabled = true;
  button.textContent = 'Downloading…';
  installing = true;
  try {
    // On success the program restarts into the new version; the page has nothing more to do.
    await callCommand('install_update');
  } catch (error) {
    installing = false;
    $('update-text').textContent = errText(error);
    button.disabled = false;
    button.textContent = 'Try again';
  }
}

export function showUpdateProgress(event) {
  if (installing) $('update-install').textContent = `Downloading… ${event?.payload}%`;
}

export function wireUpdateBox() {
  $('update-check').addEventListener('click', () => checkForUpdate(true));
  $('update-install').addEventListener('click', installUpdate);
  for (const id of ['update-notes', 'update-notes-help']) {
    $(id).addEventListener('click', () => $('notes-dialog').showModal());
  }
  $('notes-close').addEventListener('click', () => $('notes-dialog').close());
  $('notes-install').addEventListener('click', () => {
    $('notes-dialog').close();
    $('update-install').click();
  });
}
