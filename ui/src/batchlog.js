// The Batch log card under the Batch Sheet and the "Log this batch" dialog. The log itself is kept by
// the native side and reached only through the batch commands; the page holds the list as last read.
// A batch is offered for sharing only when the recipe on screen is the very version published in
// Brakel's library, and the native side checks that again.

import { shared } from './store.js';
import { callCommand } from './bridge.js';
import { $, callView, el, errText, fmt, plainFileName, today } from './frame.js';
import { exportHash, fromRecipe } from './recipe.js';
import { batchStatus, csvText, fieldValue, fromBatch } from './batch.js';

const LOG_EMPTY = 'No batches logged yet. Use Log this batch after a mix.';
const NOT_IN_LIBRARY =
  "This recipe has not been added to Brakel's library, so Oskul and Brakel could not find the propellant it is a batch of. Add it on the Export page first.";
const DENSITY_KEY = 'rho_p';

let batchLog = []; // the entries as list_batches last answered, newest first
let logVerdict = null; // the sharing verdict of the open dialog: {propellant} or {reason}

// What other views read of this one's state; they change it only through this module's functions.
export const fromBatchLog = Object.freeze({
  get batchLog() {
    return batchLog;
  },
});

function logError(message) {
  const line = $('log-error');
  line.textContent = message ?? '';
  line.hidden = !message;
}

function logFormError(message) {
  const line = $('log-form-error');
  line.textContent = message ?? '';
  line.hidden = !message;
}

function sameRecipe(name) {
  return String(name ?? '').toLowerCase() === $('recipe-name').value.trim().toLowerCase();
}

export async function loadBatchLog() {
  try {
    const list = await callCommand('list_batches');
    batchLog = Array.isArray(list) ? list : [];
    logError(null);
  } catch (error) {
    logError(errText(error));
  }
  drawBatchLog();
}

// ---- Sharing ----------------------------------------------------------------------------------------

// Whether a batch mixed now names the propellant in Brakel's library: {propellant} or {reason}.
async function shareVerdict() {
  if (fromRecipe.recipeId === null || !(fromRecipe.recipeRevision > 0)) return { reason: NOT_IN_LIBRARY };
  const changed = {
    reason: `The recipe has changed since revision ${fromRecipe.recipeRevision} was added to Brakel's library. Add it again on the Export page, so the batch names the propellant you are mixing.`,
  };
  let record = null;
  try {
    const flux = await callView('firingMassFlux');
    record = (await callView('brakelPropellant', flux)) ?? null;
  } catch {
    record = null;
  }
  if (record === null || exportHash(JSON.stringify(record)) !== fromRecipe.recipeExportHash) return changed;
  const name = $('recipe-name').value.trim() || (typeof record.name === 'string' ? record.name : '');
  return { propellant: { id: fromRecipe.recipeId, revision: fromRecipe.recipeRevision, name } };
}

// ---- The list ---------------------------------------------------------------------------------------

function differenceText(planned, actual) {
  const difference = actual - planned;
  const size = Math.abs(difference);
  if (size < 0.005) return { text: '—', marked: false };
  const percent = planned > 0 ? (100 * size) / planned : 0;
  return {
    text: `${difference > 0 ? '+' : '\u2212'}${fmt(size, 2)} g (${fmt(percent, 1)}%)`,
    marked: size >= 0.01 * planned,
  };
}

// A button that acts on its second click; a redraw of the list disarms it.
function twoClickButton(text, title, armedText, act) {
  const button = el('button', { type: 'button', title }, text);
  let armed = false;
  button.addEventListener('click', () => {
    if (!armed) {
      armed = true;
      button.textContent = armedText;
      return;
    }
    button.disabled = true;
    Promise.resolve(act()).finally(() => {
      button.disabled = false;
    });
  });
  return button;
}

function sharingPart(entry) {
  const shared = entry.shared;
  if (shared) {
    const propellant = shared.propellant ?? {};
    return [
      el(
        'span',
        {
          class: 'share-chip',
          title: `Shared as ${shared.id}: a batch of ${propellant.name}, revision ${propellant.revision}. Oskul offers it when you set up a firing.`,
        },
        'Shared',
      ),
    ];
  }
  const parts = [
    el(
      'span',
      { class: 'muted small', title: "Logged before batches were shared, or when the recipe was not in Brakel's library unchanged." },
      'Not shared',
    ),
  ];
  if (sameRecipe(entry.recipe) && fromRecipe.recipeId !== null && fromRecipe.recipeRevision > 0) {
    const revision = fromRecipe.recipeRevision;
    parts.push(
      twoClickButton(
        'Share…',
        `Share this batch as a mix of ${entry.recipe}, revision ${revision}, the version in Brakel's library. Only if it was mixed to the recipe as it is now.`,
        `Click again: mixed to revision ${revision}`,
        () => shareEntry(entry),
      ),
    );
  }
  return parts;
}

async function shareEntry(entry) {
  const verdict = await shareVerdict();
  if (!verdict.propellant) {
    logError(`Not shared. ${verdict.reason}`);
    return;
  }
  try {
    await callCommand('share_batch', { id: entry.id, propellant: verdict.propellant });
  } catch (error) {
    logError(errText(error));
    return;
  }
  logError(null);
  await loadBatchLog();
}

async function deleteEntry(entry) {
  let failure = null;
  try {
    await callCommand('delete_batch', { id: entry.id });
  } catch (error) {
    failure = errText(error);
  }
  await loadBatchLog();
  if (failure) logError(failure);
}

function entryCsv(entry) {
  const rows = [
    ['Recipe', entry.recipe ?? ''],
    ['Date', entry.date ?? ''],
    ['Batch', entry.batch ?? ''],
    ['Plan', entry.summary ?? ''],
    ['Notes', entry.notes ?? ''],
    [],
    ['Ingredient', 'Planned (g)', 'Actual (g)', 'Difference (g)'],
  ];
  let planned = 0;
  let actual = 0;
  for (const row of entry.rows ?? []) {
    planned += row.planned_g;
    actual += row.actual_g;
    rows.push([row.name, row.planned_g.toFixed(2), row.actual_g.toFixed(2), (row.actual_g - row.planned_g).toFixed(2)]);
  }
  rows.push(['Total', planned.toFixed(2), actual.toFixed(2), (actual - planned).toFixed(2)]);
  return csvText(rows);
}

// The suggested name: the recipe name and the batch label or date, made one safe file name.
function entryFileName(entry) {
  const label = String(entry.batch ?? '').trim() || String(entry.date ?? '');
  const stem = plainFileName(`${String(entry.recipe ?? '').trim() || 'batch'} ${label}`).trim();
  return `${stem || 'batch'}.csv`;
}

async function saveEntryCsv(entry) {
  try {
    await callCommand('save_text', { suggested: entryFileName(entry), text: entryCsv(entry), extension: 'csv' });
  } catch (error) {
    logError(errText(error));
  }
}

function storedDensity(entry) {
  const measured = entry.measured?.[DENSITY_KEY];
  return measured && typeof measured.value === 'number' ? measured : null;
}

function densityBlock(entry) {
  const stored = storedDensity(entry);
  const who = String(entry.batch ?? '').trim() || entry.date;
  let about =
    "What a cast sample of this batch weighs per volume. It is used for firings of this batch instead of the recipe's density.";
  // A solve of a mix with an ingredient of unknown density carries a figure that means nothing.
  const calculated = shared.lastResult?.density_known ? shared.lastResult.density_g_cc : null;
  if (typeof calculated === 'number' && Number.isFinite(calculated) && sameRecipe(entry.recipe)) {
    about += ` Ombrel calculates ${fmt(calculated, 4)} g/cm³ with no voids.`;
  }
  if (entry.shared) about += ' Saving updates the shared batch.';

  const value = el('input', {
    type: 'number',
    min: '0',
    step: 'any',
    placeholder: 'g/cm³',
    'aria-label': `Measured density of batch ${who}, g/cm3`,
  });
  if (stored) value.value = String(Number((stored.value / 1000).toFixed(4)));
  const how = el('input', {
    type: 'text',
    placeholder: 'how: Archimedes, 3 samples',
    'aria-label': `How the density of batch ${who} was measured`,
  });
  how.value = stored ? String(stored.source?.ref || stored.source?.note || '') : '';
  const error = el('p', { class: 'error', role: 'alert', hidden: '' });
  const fail = (message) => {
    error.textContent = message;
    error.hidden = false;
  };
  const send = async (measured) => {
    try {
      await callCommand('set_batch_measured', { id: entry.id, key: DENSITY_KEY, value: measured });
    } catch (failure) {
      fail(errText(failure));
      return;
    }
    await loadBatchLog();
  };
  const save = el('button', { type: 'button' }, stored ? 'Update' : 'Save');
  save.addEventListener('click', () => {
    const number = fieldValue(value);
    if (!(number > 0)) {
      fail('Enter the density in g/cm³, for example 1.70.');
      return;
    }
    return send({
      value: number * 1000,
      unit: 'kg/m3',
      provenance: 'measured',
      source: { kind: 'user', ref: how.value.trim() },
    });
  });
  const remove = stored ? el('button', { type: 'button', onclick: () => send(null) }, 'Remove') : null;

  const heading = stored ? `Measured density ${fmt(stored.value / 1000, 4)} g/cm³` : 'Measured density: not entered';
  return el(
    'details',
    { class: 'log-density' },
    el('summary', {}, heading),
    el('p', { class: 'small muted' }, about),
    el('div', { class: 'row' }, value, how, save, remove),
    error,
  );
}

function weightsBlock(entry) {
  const head = el(
    'tr',
    {},
    el('th', {}, 'Ingredient'),
    el('th', { class: 'num' }, 'Planned (g)'),
    el('th', { class: 'num' }, 'Actual (g)'),
    el('th', { class: 'num' }, 'Difference'),
  );
  const rows = (entry.rows ?? []).map((row) => {
    const difference = differenceText(row.planned_g, row.actual_g);
    return el(
      'tr',
      {},
      el('td', {}, row.name),
      el('td', { class: 'num' }, fmt(row.planned_g, 2)),
      el('td', { class: 'num' }, fmt(row.actual_g, 2)),
      el('td', { class: difference.marked ? 'num off-plan' : 'num' }, difference.text),
    );
  });
  return el(
    'details',
    { class: 'log-weights' },
    el('summary', {}, 'Weights'),
    entry.summary ? el('p', { class: 'small muted' }, entry.summary) : null,
    el('table', {}, el('thead', {}, head), el('tbody', {}, ...rows)),
  );
}

function entryBlock(entry, allScope) {
  const mixed = (entry.rows ?? []).reduce((sum, row) => sum + row.actual_g, 0);
  const label = String(entry.batch ?? '').trim();
  const shared = Boolean(entry.shared);
  const head = el(
    'div',
    { class: 'log-head' },
    el('strong', {}, entry.date ?? ''),
    label ? el('span', {}, `Batch ${label}`) : null,
    allScope ? el('span', { class: 'muted' }, entry.recipe || 'Untitled') : null,
    el('span', { class: 'muted' }, `${fmt(mixed, 1)} g mixed`),
    ...sharingPart(entry),
    el('span', { class: 'spacer' }),
    el(
      'button',
      { type: 'button', title: "Save this batch's planned and actual weights as a spreadsheet file.", onclick: () => saveEntryCsv(entry) },
      'CSV…',
    ),
    twoClickButton(
      'Delete',
      shared
        ? 'Remove this batch from the log, and stop sharing it. Firings already recorded with it keep their own copy. Asks you to click again first.'
        : 'Remove this batch from the log. Asks you to click again first.',
      'Click again to delete',
      () => deleteEntry(entry),
    ),
  );
  return el(
    'div',
    { class: 'log-entry', 'data-id': String(entry.id) },
    head,
    entry.notes ? el('p', { class: 'small muted log-notes' }, entry.notes) : null,
    densityBlock(entry),
    weightsBlock(entry),
  );
}

export function drawBatchLog() {
  const list = $('log-list');
  if (!list) return;
  const all = $('log-scope').value === 'all';
  const shown = all ? batchLog : batchLog.filter((entry) => sameRecipe(entry.recipe));
  if (!shown.length) {
    const name = $('recipe-name').value.trim() || 'this recipe';
    const text = batchLog.length && !all ? `No batches logged for ${name} yet.` : LOG_EMPTY;
    list.replaceChildren(el('p', { class: 'muted' }, text));
    return;
  }
  list.replaceChildren(...shown.map((entry) => entryBlock(entry, all)));
}

// ---- The dialog -------------------------------------------------------------------------------------

export async function openLogDialog() {
  const sheet = fromBatch.batchSheet;
  if (!sheet) return;
  logVerdict = await shareVerdict();
  const share = $('log-share');
  if (logVerdict.propellant) {
    const { name, revision } = logVerdict.propellant;
    share.textContent = `Shared with Oskul and Brakel as a batch of ${name}, revision ${revision}, so a firing can name it.`;
    share.classList.remove('muted');
  } else {
    share.textContent = `Kept in this log only. ${logVerdict.reason}`;
    share.classList.add('muted');
  }
  const rows = sheet.rows.map((row) => {
    const box = el('input', {
      type: 'number',
      min: '0',
      step: 'any',
      title: 'What the scale read for this ingredient, in grams.',
      'aria-label': `Actual grams of ${row.name}`,
    });
    box.value = row.grams.toFixed(sheet.decimals);
    return el(
      'tr',
      {},
      el('td', {}, row.name),
      el('td', { class: 'num' }, fmt(row.grams, sheet.decimals)),
      el('td', { class: 'num' }, box),
    );
  });
  $('log-table').querySelector('tbody').replaceChildren(...rows);
  $('log-notes').value = '';
  logFormError(null);
  $('log-dialog').showModal();
}

async function saveLogDialog() {
  const sheet = fromBatch.batchSheet;
  if (!sheet) return;
  const boxes = [...$('log-table').querySelectorAll('tbody input')];
  const actual = boxes.map((box) => fieldValue(box));
  if (actual.length !== sheet.rows.length || actual.some((value) => !(value >= 0))) {
    logFormError('Enter a weight for every ingredient.');
    return;
  }
  const entry = {
    recipe: $('recipe-name').value.trim(),
    date: $('batch-date').value.trim() || today(),
    batch: $('batch-id').value.trim(),
    summary: $('batch-summary').textContent,
    rows: sheet.rows.map((row, at) => ({ name: row.name, planned_g: Number(row.grams.toFixed(sheet.decimals)), actual_g: actual[at] })),
    notes: $('log-notes').value.trim(),
  };
  const verdict = logVerdict ?? { reason: '' };
  let logged;
  try {
    logged = await callCommand('log_batch', { entry, propellant: verdict.propellant ?? null });
  } catch (error) {
    logFormError(errText(error));
    return;
  }
  $('log-dialog').close();
  batchStatus(
    logged?.shared_id
      ? 'Batch logged and shared.'
      : `Batch logged. Not shared: ${logged?.not_shared || verdict.reason || ''}`,
  );
  await loadBatchLog();
}

export function wireBatchLog() {
  $('log-scope').addEventListener('change', drawBatchLog);
  $('log-cancel').addEventListener('click', () => $('log-dialog').close());
  let saving = false;
  $('log-form').addEventListener('submit', (event) => {
    event.preventDefault();
    if (saving) return;
    saving = true;
    saveLogDialog().finally(() => {
      saving = false;
    });
  });
}
