// Program links from Brakel, "ombrel://formulation/<id>", optionally "/erosive" and "?field=<key>". The
// shell keeps the link and tells the page; the page takes it, brings the linked recipe on screen (from My
// propellants, or by asking for its recipe file) and lands on the view and the field it names. A link only
// navigates: it never stores anything, and it asks before it replaces unsaved work.

import { shared } from './store.js';
import { callCommand } from './bridge.js';
import { $, callView, errText, setStatus, showError, showView } from './frame.js';
import { flash } from './help.js';
import { showDetailTab } from './results.js';
import { fromProperties, labelFor, propDef } from './properties.js';
import {
  askToSave, chooseAndOpenRecipe, fromRecipe, loadRecipe, markSaved, setRecipeHomes, shelfHome,
} from './recipe.js';
import { loadMyPropellants } from './library.js';
import {
  chooseModel, computeReadiness, ebMethods, focusRow, fromErosive, isControl, keepReadiness, markAllModels,
  readinessFor, rememberModel,
} from './erosive.js';
import { shelfEntryFor } from './inbox.js';
import { passOver } from './startup.js';

let linkWanted = null; // the link whose recipe file the link dialog asks for, or null

export async function takeLink() {
  let link;
  try {
    link = await callCommand('take_link');
  } catch {
    return;
  }
  if (link) await followLink(link);
}

async function goToLink(link) {
  linkWanted = null;
  closeLinkDialog();
  if (link.page === 'erosive') await goToField(link.field ?? null);
  else showView('formulation');
}

async function followLink(link) {
  if (!link?.id) return;
  if (fromRecipe.recipeId === link.id) return goToLink(link);
  if (!shared.myProps.length) await passOver(() => loadMyPropellants());
  const entry = shelfEntryFor(link.id);
  if (!entry) {
    openLinkDialog(link);
    return;
  }
  if (!(await askToSave(`opening ${entry.name} for Brakel`))) return;
  try {
    await loadRecipe(entry.recipe);
    setRecipeHomes([shelfHome(entry.name)]);
    markSaved();
  } catch (error) {
    showError(errText(error));
    return;
  }
  setStatus(`Opened ${entry.name} from My propellants, as Brakel asked.`);
  return goToLink(link);
}

// ---- The link dialog ---------------------------------------------------------------------------------

function linkDialogText(link) {
  const what = link.name ? `"${link.name}"` : 'the propellant Brakel is working on';
  const where = link.field ? ` at ${labelFor(link.field)}` : '';
  return (
    `Brakel asked to open ${what}${where}. That recipe is not open and is not in My propellants. Open its ` +
    'recipe file and Ombrel goes straight there.'
  );
}

function openLinkDialog(link) {
  linkWanted = link;
  // The name comes from a shared library file: text only.
  $('link-text').textContent = linkDialogText(link);
  // A link taken at start-up can come before the field registry that names its field: the text is
  // worded again once the registry is in.
  if (link.field && !fromProperties.fieldsState) {
    Promise.resolve(callView('loadFieldRegistry'))
      .then(() => {
        if (linkWanted === link) $('link-text').textContent = linkDialogText(link);
      })
      .catch(() => {});
  }
  showLinkError(null);
  const dialog = $('link-dialog');
  if (dialog.open) return;
  if (typeof dialog.showModal === 'function') dialog.showModal();
  else dialog.setAttribute('open', '');
}

function closeLinkDialog() {
  const dialog = $('link-dialog');
  if (typeof dialog.close === 'function' && dialog.open) dialog.close();
  else dialog.removeAttribute('open');
}

function showLinkError(message) {
  const line = $('link-error');
  line.textContent = message ?? '';
  line.hidden = !message;
}

// "Open recipe file…": whatever file is chosen stays open; only the right propellant follows the link.
async function openLinkedFile() {
  const link = linkWanted;
  try {
    if (!(await chooseAndOpenRecipe())) return;
    if (!link) return;
    if (fromRecipe.recipeId !== link.id) {
      showLinkError(
        'That file is a different propellant from the one Brakel asked for. It is open now; try another file, or ' +
          'close this.',
      );
      return;
    }
    await followLink(link);
  } catch (error) {
    showLinkError(errText(error));
  }
}

export function wireLinks() {
  $('link-close').addEventListener('click', () => {
    linkWanted = null;
    closeLinkDialog();
  });
  $('link-open').addEventListener('click', () => {
    openLinkedFile();
  });
}

// ---- Landing on a field --------------------------------------------------------------------------------

function readinessRow(result, key) {
  return Array.isArray(result?.rows) ? (result.rows.find((row) => row?.key === key) ?? null) : null;
}

// The selected model's row for the key; when it has none, the first other model that lists the key
// becomes the selected one.
async function chooseModelFor(key) {
  if (readinessRow(fromErosive.ebReady[fromErosive.ebModel], key)) return;
  for (const method of ebMethods()) {
    if (isControl(method)) continue;
    let result = Object.hasOwn(fromErosive.ebReady, method.code) ? fromErosive.ebReady[method.code] : null;
    if (!result) {
      result = await readinessFor(method);
      if (result) keepReadiness(method.code, result);
    }
    if (readinessRow(result, key)) {
      chooseModel(method.code);
      rememberModel(method.code);
      break;
    }
  }
  await computeReadiness();
}

// Shows the Erosive Burning view at the key's row, with its entry box open when a value is wanted; a key
// no model uses goes to the Properties tab, and one the page does not know is said so.
async function goToField(key) {
  focusRow(null);
  // A field is landed on in one model's checklist, never in the matrix of all models.
  if (key && fromErosive.ebAllModels) markAllModels(false);
  await showView('erosive');
  let editing = false;
  if (key) {
    await chooseModelFor(key);
    const row = readinessRow(fromErosive.ebReady[fromErosive.ebModel], key);
    editing = Boolean(row && (row.state === 'missing' || row.state === 'caveat') && propDef(key));
    if (editing) focusRow(key);
  }
  callView('renderErosive');
  const tableRow = key ? rowByKey($('eb-body'), 'tr.eb-row', key) : null;
  if (tableRow) {
    // The entry box, when open, is the row that follows.
    const entry = editing ? tableRow.nextElementSibling : null;
    landOn(tableRow, entry?.querySelector('.pin-value') ?? null);
    return;
  }
  if (!key) return;
  const label = labelFor(key);
  if (propDef(key)) {
    showView('formulation');
    showDetailTab('properties');
    const propertyRow = rowByKey($('panel-properties'), 'tr', key);
    if (propertyRow) {
      landOn(propertyRow, propertyRow.querySelector('.pin-value'));
      setStatus(`Brakel asked for ${label}. No erosive model listed here uses it, so it is shown on the Properties tab.`);
      return;
    }
  }
  setStatus(`Brakel asked for ${label}, which this version of Ombrel does not know.`);
}

// The row of a table whose data-key is the key; keys come from a link, so they are compared, not put
// into a selector.
function rowByKey(container, selector, key) {
  if (!container) return null;
  return [...container.querySelectorAll(`${selector}[data-key]`)].find((row) => row.dataset.key === key) ?? null;
}

function landOn(row, box) {
  row.scrollIntoView({ block: 'center' });
  flash(row);
  if (box) box.focus();
}
