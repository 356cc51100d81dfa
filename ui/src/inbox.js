// The inbox: the sidebar box that says what Brakel and Oskul suggest, and the Suggestions dialog where
// each suggested value or item is accepted or declined. Everything shown here comes from other programs'
// files, so it is built as text nodes and properties, never as markup.

import { shared } from './store.js';
import { callCommand } from './bridge.js';
import { $, PROV_LABEL, callView, el, errText, fmt, setStatus, showView } from './frame.js';
import { copyOf, effective, fieldDef, fmtProp, pinProperty, propDef } from './properties.js';
import { erosiveSets, putSet, registryMethods, setFor } from './methods.js';
import { a_to_si, activeLaw, fitSet, fromLaws, importBurnLaw, setActiveLaw } from './laws.js';
import { askToSave, fromRecipe, loadRecipe, markSaved, setRecipeHomes, shelfHome } from './recipe.js';

let inboxState = { suggestions: [], unreadable: [] }; // the last inbox_list answer
const inboxChoice = new Map(); // choice key -> 'accept' or 'decline'; no key: not decided yet
const inboxMakeActive = new Map(); // choice key -> whether an accepted law becomes the law in force

// A law has moved when a differs by more than this share of the expected a, or n by more than this.
const LAW_MOVED_A = 1e-3;
const LAW_MOVED_N = 1e-4;
// A validation card lists this many firings at most.
const VALIDATION_ROWS_SHOWN = 6;
// The words a provenance badge may take as its class; anything else is "prov-other".
const PROV_WORDS = new Set(Object.keys(PROV_LABEL));

// ---- Entries and choices ---------------------------------------------------------------------------

function everyEntry(suggestion) {
  return [...(suggestion.values ?? []), ...(suggestion.items ?? [])];
}

function isItemEntry(entry) {
  return typeof entry.kind === 'string' && entry.kind !== 'value';
}

function choiceKey(suggestion, entry) {
  return `${suggestion.id}/${typeof entry.item_id === 'string' ? entry.item_id : entry.key}`;
}

function isForThisRecipe(suggestion) {
  return fromRecipe.recipeId !== null && fromRecipe.recipeId !== '' && suggestion.propellant?.id === fromRecipe.recipeId;
}

function provLabel(provenance) {
  return PROV_LABEL[provenance] ?? String(provenance ?? '');
}

function finite(value) {
  return typeof value === 'number' && Number.isFinite(value);
}

// ---- Refusals that need the open recipe -------------------------------------------------------------

// The open recipe's finite value of a property key, with its unit, or null.
function currentFor(key) {
  const now = effective(key);
  if (!now || !finite(now.value)) return null;
  return { value: now.value, unit: now.unit ?? '', provenance: now.provenance };
}

// A suggested value against the recipe's other values: above the field its lower bound names, below the
// field its upper bound names.
function crossCheck(value) {
  const field = fieldDef(value.key);
  const physical = field?.limits?.physical;
  if (!physical) return null;
  const bounds = [
    [physical.min_exclusive_ref, 'at or below', (other) => value.value > other],
    [physical.max_exclusive_ref, 'at or above', (other) => value.value < other],
  ];
  for (const [reference, words, holds] of bounds) {
    if (typeof reference !== 'string' || reference === '') continue;
    const other = currentFor(reference);
    if (!other || holds(other.value)) continue;
    const label = fieldDef(reference)?.label || reference;
    const otherText = `${fmtProp(other.value, 1)}${other.unit ? ` ${other.unit}` : ''}`;
    return {
      code: 'cross_check_failed',
      reason:
        `${value.value} ${value.unit} would be ${words} this propellant's ${label}, ${otherText}. ` + 'That cannot be.',
    };
  }
  return null;
}

function refusalOf(value) {
  return value.refused ?? crossCheck(value);
}

// The words for a law {a_mm_s, n, p_ref_Pa} when the law in force here is no longer it, else null.
export function lawMoved(want) {
  if (!want || !finite(want.a_mm_s) || !finite(want.n) || !(finite(want.p_ref_Pa) && want.p_ref_Pa > 0)) return null;
  const words = `a ${fmt(want.a_mm_s, 3)} mm/s at ${fmt(want.p_ref_Pa / 1e6, 2)} MPa, n ${fmt(want.n, 3)}`;
  const law = activeLaw();
  if (!law) return `${words}; this recipe has no burn-rate law in force now`;
  const a = a_to_si(law.a, law.n) * (want.p_ref_Pa / 1e6) ** law.n;
  const moved = Math.abs(a - want.a_mm_s) > LAW_MOVED_A * want.a_mm_s || Math.abs(law.n - want.n) > LAW_MOVED_N;
  if (!moved) return null;
  return `${words}; the law in force here is now a ${fmt(a, 3)} mm/s, n ${fmt(law.n, 3)}`;
}

function itemRefusal(item) {
  if (item.refused) return item.refused;
  if (item.kind === 'burn_rate_law') {
    // The law is kept only if the law list takes it: asked before the reply says it was taken.
    const refusal = callView('fitFileRefusal', suggestedLawFile(item));
    return refusal ? { code: 'outside_physical', reason: refusal } : null;
  }
  if (item.kind !== 'erosive_calibration' && item.kind !== 'validation') return null;
  const body = item.body ?? {};
  const method = typeof body.method === 'string' ? body.method : '';
  // Without a method registry every such item is refused.
  if (!registryMethods().some((known) => known.code === method)) {
    return { code: 'unknown_method', reason: `${method} is not a method in the registry Brakel published here.` };
  }
  const moved = lawMoved(body.basis?.law);
  if (moved) {
    return { code: 'base_law_changed', reason: `They were fitted against ${moved}, and would be wrong against it.` };
  }
  return null;
}

function entryRefusal(entry) {
  return isItemEntry(entry) ? itemRefusal(entry) : refusalOf(entry);
}

// ---- The sidebar box ---------------------------------------------------------------------------------

export function distinct(texts) {
  return [...new Set(texts)];
}

function inboxBoxText(suggestions) {
  const count = suggestions.reduce((n, suggestion) => n + everyEntry(suggestion).length, 0);
  const senders = distinct(suggestions.map((s) => s.from?.app || 'Another app')).join(' and ');
  const names = distinct(suggestions.map((s) => s.propellant?.name || 'a propellant'));
  const verb = senders.includes(' and ') ? 'suggest' : 'suggests';
  const noun = suggestions.some((s) => (s.items ?? []).length > 0) ? 'item' : 'value';
  const target = names.length > 1 ? `${names.length} propellants` : names[0];
  return `${senders} ${verb} ${count} ${noun}${count === 1 ? '' : 's'} for ${target}.`;
}

function renderInboxBox() {
  const box = $('inbox-box');
  const suggestions = inboxState.suggestions;
  if (!suggestions.length) {
    box.hidden = true;
    return;
  }
  $('inbox-text').textContent = inboxBoxText(suggestions);
  box.hidden = false;
}

export async function checkInbox() {
  try {
    const answer = await callCommand('inbox_list');
    inboxState = {
      suggestions: Array.isArray(answer?.suggestions) ? answer.suggestions : [],
      unreadable: Array.isArray(answer?.unreadable) ? answer.unreadable : [],
    };
  } catch {
    inboxState = { suggestions: [], unreadable: [] };
  }
  renderInboxBox();
  if ($('inbox-dialog').open) renderInboxDialog();
}

// ---- The dialog ----------------------------------------------------------------------------------------

function openInbox() {
  $('inbox-error').hidden = true;
  renderInboxDialog();
  const dialog = $('inbox-dialog');
  if (dialog.open) return;
  if (typeof dialog.showModal === 'function') dialog.showModal();
  else dialog.setAttribute('open', '');
}

function closeInbox() {
  const dialog = $('inbox-dialog');
  if (typeof dialog.close === 'function' && dialog.open) dialog.close();
  else dialog.removeAttribute('open');
}

function mutedSmall(...children) {
  return el('p', { class: 'muted small' }, ...children);
}

function suggestionHead(suggestion, forThis) {
  const from = suggestion.from ?? {};
  let line = `From ${from.app || 'Another app'}`;
  if (from.version) line += ` ${from.version}`;
  if (suggestion.created_utc) line += `, ${String(suggestion.created_utc).slice(0, 10)}`;
  if (suggestion.reason) line += `: ${suggestion.reason}`;
  const head = el(
    'div',
    { class: 'inbox-head' },
    el('strong', {}, `For ${suggestion.propellant?.name || 'a propellant'}`),
    el('div', { class: 'muted small' }, line),
  );
  const suggested = suggestion.propellant?.revision ?? 0;
  if (forThis && suggested > 0 && fromRecipe.recipeRevision > 0 && suggested !== fromRecipe.recipeRevision) {
    head.append(
      el(
        'div',
        { class: 'small' },
        `Suggested against revision ${suggested}; this recipe is at revision ${fromRecipe.recipeRevision}. ` +
          'Compare with the values below before accepting.',
      ),
    );
  }
  return head;
}

// The first My propellants entry whose saved recipe is the propellant `id`.
export function shelfEntryFor(id) {
  return shared.myProps.find((entry) => entry?.recipe?.id === id) ?? null;
}

async function openShelfEntry(entry) {
  if (!(await askToSave('opening the recipe these values are for'))) return;
  try {
    await loadRecipe(entry.recipe);
    setRecipeHomes([shelfHome(entry.name)]);
    markSaved();
    showView('formulation');
  } catch {
    // The recipe stays as it was; the dialog shows what it can.
  }
  renderInboxDialog();
}

function otherRecipeContent(suggestion) {
  const entry = shelfEntryFor(suggestion.propellant?.id);
  const parts = [
    mutedSmall(
      entry
        ? 'These are for a different recipe from the one open now. Open it to compare and accept them.'
        : 'These are for a recipe that is not open, and is not in My propellants. Open its recipe file to review ' +
            'them, or decline them.',
    ),
  ];
  const row = el('div', { class: 'row' });
  if (entry) {
    const open = el('button', { title: 'Load that recipe from My propellants, then review.' });
    open.textContent = `Open ${entry.name} from My propellants`;
    open.addEventListener('click', () => openShelfEntry(entry));
    row.append(open);
  }
  const declineAll = el('button', { title: 'Tell the other app you will not use any of these values.' });
  declineAll.textContent = 'Decline them all';
  declineAll.addEventListener('click', () => {
    for (const each of everyEntry(suggestion)) inboxChoice.set(choiceKey(suggestion, each), 'decline');
    renderInboxDialog();
  });
  row.append(declineAll);
  parts.push(row);
  if (everyEntry(suggestion).some((each) => inboxChoice.get(choiceKey(suggestion, each)) === 'decline')) {
    parts.push(mutedSmall('All will be declined when you press Done.'));
  }
  return parts;
}

// The Accept and Decline radios of one entry; `after` runs on a choice.
function choiceRadios(key, refused, after) {
  const group = el('div', { class: 'inbox-choice' });
  for (const [choice, words] of [
    ['accept', 'Accept'],
    ['decline', 'Decline'],
  ]) {
    const input = document.createElement('input');
    input.type = 'radio';
    input.name = `ib-${key}`;
    input.value = choice;
    input.checked = inboxChoice.get(key) === choice;
    input.disabled = choice === 'accept' && Boolean(refused);
    input.addEventListener('change', () => {
      inboxChoice.set(key, choice);
      if (after) after();
    });
    const label = el('label', {}, input, ` ${words}`);
    group.append(label);
  }
  return group;
}

function valueRow(suggestion, value) {
  const key = choiceKey(suggestion, value);
  const refused = refusalOf(value);
  if (refused) inboxChoice.set(key, 'decline');
  const decimals = propDef(value.key)?.decimals ?? 4;
  const now = effective(value.key);
  const nowCell =
    now && finite(now.value)
      ? [
          `${fmtProp(now.value, decimals)} ${now.unit ?? ''}`.trim(),
          el('div', { class: 'muted small' }, provLabel(now.provenance)),
        ]
      : ['—', el('div', { class: 'muted small' }, 'nothing yet')];
  const source = el('td', {});
  source.append(
    value.citation ? el('div', {}, value.citation) : el('div', { class: 'muted small' }, 'no citation given'),
  );
  if (value.note) source.append(el('div', { class: 'small' }, value.note));
  if (refused) source.append(el('div', { class: 'inbox-refused' }, `Can't be accepted: ${refused.reason}`));
  return el(
    'tr',
    {},
    el('td', {}, el('strong', {}, value.label || value.key), el('div', { class: 'muted small' }, value.key)),
    el('td', {}, ...nowCell),
    el(
      'td',
      {},
      el('strong', {}, `${fmtProp(value.value, decimals)} ${value.unit}`.trim()),
      el('div', { class: 'muted small' }, provLabel(value.provenance)),
    ),
    source,
    el('td', {}, choiceRadios(key, refused, null)),
  );
}

function plural(count, word) {
  return `${count} ${word}${count === 1 ? '' : 's'}`;
}

function mpa(pascals) {
  return fmt(pascals / 1e6, 2);
}

function signedPercent(value, decimals) {
  return `${value > 0 ? '+' : ''}${fmt(value, decimals)}`;
}

// The summary lines of an item card, by kind; empty lines are left out.
function itemSummary(item) {
  const body = item.body ?? {};
  const lines = [];
  if (item.kind === 'burn_rate_law') {
    const law = body.law ?? {};
    let first = `a ${fmt(law.a_mm_s, 3)} mm/s at ${mpa(law.p_ref_Pa)} MPa, n ${fmt(law.n, 4)}`;
    if (finite(law.r2)) first += `, r² ${fmt(law.r2, 4)}`;
    if (Array.isArray(law.valid_Pa)) first += `, fitted from ${mpa(law.valid_Pa[0])} to ${mpa(law.valid_Pa[1])} MPa`;
    const tests = Array.isArray(law.tests) ? law.tests.length : 0;
    lines.push(`${first}, from ${plural(tests, 'firing')}.`);
    if (Array.isArray(body.excluded) && body.excluded.length) {
      const left = body.excluded.map((firing) => {
        const detail = firing?.detail ? `: ${firing.detail}` : '';
        return `${firing?.test_id ?? ''} (${firing?.code ?? ''}${detail})`;
      });
      lines.push(`Left out: ${left.join('; ')}.`);
    }
    lines.push(
      'Accepting adds it to the burn-rate laws on the Burn Rate page. The law in force changes only if you tick ' +
        'the box.',
    );
  } else if (item.kind === 'erosive_calibration') {
    const calibration = body.calibration ?? {};
    const fitted = Array.isArray(calibration.fitted) ? calibration.fitted : [];
    const params = Object.entries(body.params ?? {}).map(
      ([name, value]) => `${name} ${fmtProp(value, 4)}${fitted.includes(name) ? '' : ' (held)'}`,
    );
    const settings = Object.entries(body.settings ?? {}).map(([name, value]) => `${name} ${value}`);
    lines.push(`${params.join(', ')}${settings.length ? `; ${settings.join(', ')}` : ''}.`);
    const window = calibration.window === 'early_erosive' ? 'early erosive window' : 'whole burn';
    const firings = Array.isArray(calibration.test_ids) ? calibration.test_ids.length : 0;
    const metric = calibration.metric === 'relative_to_peak' ? 'relative to peak' : 'log pressure';
    const residual = fmtProp(calibration.residual, 3);
    let fit = `Fitted over the ${window} of ${plural(firings, 'firing')}, residual ${residual} (${metric}).`;
    if (Array.isArray(calibration.valid_g)) {
      fit += ` Valid for mass flux ${fmt(calibration.valid_g[0], 0)} to ${fmt(calibration.valid_g[1], 0)} kg/m²s.`;
    }
    lines.push(fit);
    if (calibration.exhausted === true) {
      lines.push(
        'The search ran out before it settled: these are the best constants it reached, not necessarily the best ' +
          'there are. Stored with that caveat; it does not count as calibrated.',
      );
    }
    const stored = Object.hasOwn(erosiveSets, body.method) ? erosiveSets[body.method] : null;
    const storedParams = Object.entries(stored?.params ?? {});
    if (storedParams.length) {
      const now = storedParams.map(([name, value]) => `${name} ${finite(value) ? fmtProp(value, 4) : value}`);
      lines.push(`Replaces the constants stored now: ${now.join(', ')} (${provLabel(stored.provenance)}).`);
    }
  } else if (item.kind === 'validation') {
    const rows = Array.isArray(body.validation) ? body.validation : [];
    const verdict = body.validated === true ? 'Validated' : 'Not validated';
    let first = `${verdict} at ±${fmt(body.tolerance_pc, 0)}% on ${plural(rows.length, 'firing')}`;
    if (finite(body.worst_error_pc)) {
      first += `; worst peak error ${signedPercent(body.worst_error_pc, 1)}%`;
      if (body.worst_error_pc < 0) first += ', under-predicted, the unsafe direction';
    }
    lines.push(`${first}.`);
    for (const row of rows.slice(0, VALIDATION_ROWS_SHOWN)) {
      const error = signedPercent(row?.peak_error_pc, 1);
      let line =
        `${row?.test_id ?? ''}: predicted ${mpa(row?.predicted_peak_Pa)} MPa, ` +
        `measured ${mpa(row?.measured_peak_Pa)} MPa (${error}%)`;
      if (row?.pass !== true) line += ' — outside tolerance';
      lines.push(line);
    }
    lines.push("Accepting adds it to the method's validation record.");
  }
  return lines.filter((line) => line !== '');
}

function itemCard(suggestion, item) {
  const key = choiceKey(suggestion, item);
  const refused = itemRefusal(item);
  if (refused) inboxChoice.set(key, 'decline');
  const word = PROV_WORDS.has(item.provenance) ? item.provenance : 'other';
  const badge = el('span', { class: `prov prov-${word}` });
  badge.textContent = provLabel(item.provenance);
  const card = el(
    'div',
    { class: 'inbox-item' },
    el(
      'div',
      { class: 'inbox-item-head' },
      el('strong', {}, item.label ?? ''),
      badge,
      choiceRadios(key, refused, renderInboxDialog),
    ),
    ...itemSummary(item).map((line) => el('div', { class: 'small' }, line)),
  );
  if (refused) card.append(el('div', { class: 'inbox-refused' }, `Can't be accepted: ${refused.reason}`));
  if (item.kind === 'burn_rate_law' && !refused) {
    const box = document.createElement('input');
    box.type = 'checkbox';
    box.checked = inboxMakeActive.get(key) === true;
    box.disabled = inboxChoice.get(key) !== 'accept';
    box.addEventListener('change', () => inboxMakeActive.set(key, box.checked));
    card.append(el('label', { class: 'inbox-active' }, box, ' Make it the law in force'));
  }
  return card;
}

function setAllChoices(suggestion, choice) {
  for (const entry of everyEntry(suggestion)) {
    if (!entryRefusal(entry)) inboxChoice.set(choiceKey(suggestion, entry), choice);
  }
  renderInboxDialog();
}

function thisRecipeContent(suggestion) {
  const parts = [];
  if ((suggestion.values ?? []).length) {
    const headings = ['Input', 'Now', 'Suggested', 'Source', ''].map((words) => el('th', {}, words));
    parts.push(
      el(
        'table',
        { class: 'inbox-table' },
        el('thead', {}, el('tr', {}, ...headings)),
        el('tbody', {}, ...suggestion.values.map((value) => valueRow(suggestion, value))),
      ),
    );
  }
  for (const item of suggestion.items ?? []) parts.push(itemCard(suggestion, item));
  const acceptAll = el('button', { class: 'link', title: 'Accept every value that can be accepted.' }, 'Accept all');
  acceptAll.addEventListener('click', () => setAllChoices(suggestion, 'accept'));
  const declineAll = el('button', { class: 'link', title: 'Decline every value.' }, 'Decline all');
  declineAll.addEventListener('click', () => setAllChoices(suggestion, 'decline'));
  parts.push(el('div', { class: 'row end' }, acceptAll, declineAll));
  return parts;
}

function renderInboxDialog() {
  const suggestions = inboxState.suggestions;
  const parts = [];
  if (!suggestions.length) {
    parts.push(el('p', { class: 'muted' }, 'Nothing is waiting.'));
  } else {
    parts.push(
      mutedSmall(
        suggestions.some((s) => (s.items ?? []).length > 0)
          ? "Accepted values, laws and constants become this recipe's. A value you replace is kept in its property's " +
              'history; a law is added beside the others. Nothing is published until you add the propellant to ' +
              "Brakel's " +
              'library on the Export page.'
          : "Accepted values become this recipe's values, and the ones they replace are kept in each property's " +
              "history. Nothing is published until you add the propellant to Brakel's library on the Export page.",
      ),
    );
  }
  for (const suggestion of suggestions) {
    const forThis = isForThisRecipe(suggestion);
    const block = el('div', { class: 'inbox-suggestion' }, suggestionHead(suggestion, forThis));
    block.append(...(forThis ? thisRecipeContent(suggestion) : otherRecipeContent(suggestion)));
    parts.push(block);
  }
  for (const file of inboxState.unreadable) {
    parts.push(mutedSmall(`${file.file} could not be read and was left where it is: ${file.error}`));
  }
  $('inbox-body').replaceChildren(...parts);
}

// ---- Done: reply first, then apply --------------------------------------------------------------------

// True while a Done is answering, so a second press cannot answer a suggestion, and apply it, twice.
let inboxAnswering = false;

// "Brakel 1.2": who suggested it, as the recipe records it.
function senderText(suggestion) {
  const from = suggestion.from ?? {};
  const app = from.app || 'another app';
  return from.version ? `${app} ${from.version}` : app;
}

function declinedAs(refusal) {
  return refusal ? { code: refusal.code, words: refusal.reason ?? '' } : { code: 'user_declined', words: '' };
}

function itemOutcome(itemId, refusal) {
  if (refusal === undefined) return { item_id: itemId, outcome: 'accepted' };
  const { code, words } = declinedAs(refusal);
  return { item_id: itemId, outcome: 'declined', code, message: words };
}

// The reply to one suggestion and what to apply once it is written. The refusals are tested again
// now: an entry accepted earlier but refused since is declined with its refusal.
function answerFor(suggestion) {
  const forThis = isForThisRecipe(suggestion);
  const sender = senderText(suggestion);
  const answer = {
    id: suggestion.id,
    propellant_id: suggestion.propellant?.id ?? '',
    revision_seen: forThis ? fromRecipe.recipeRevision : 0,
    accepted: [],
    declined: [],
    version: suggestion.version ?? 1,
    items: [],
    to_app: suggestion.from?.app || 'Brakel',
  };
  const queued = { items: [], values: [] };
  for (const item of suggestion.items ?? []) {
    const key = choiceKey(suggestion, item);
    const refusal = itemRefusal(item);
    if (inboxChoice.get(key) === 'accept' && forThis && !refusal) {
      queued.items.push({ item, makeActive: inboxMakeActive.get(key) === true });
      answer.items.push(itemOutcome(item.item_id));
    } else {
      answer.items.push(itemOutcome(item.item_id, refusal));
    }
  }
  const valueItems = [];
  for (const value of suggestion.values ?? []) {
    const refusal = refusalOf(value);
    const hasItem = typeof value.item_id === 'string';
    if (inboxChoice.get(choiceKey(suggestion, value)) === 'accept' && forThis && !refusal && propDef(value.key)) {
      queued.values.push(value);
      answer.accepted.push({ key: value.key });
      if (hasItem) valueItems.push(itemOutcome(value.item_id));
    } else {
      const { code, words } = declinedAs(refusal);
      answer.declined.push({ key: value.key, code, reason: words });
      if (hasItem) valueItems.push(itemOutcome(value.item_id, refusal));
    }
  }
  answer.items.push(...valueItems);
  return { answer, queued, sender };
}

function acceptValue(value, sender) {
  const by = `suggested by ${sender}`;
  pinProperty(value.key, {
    value: value.value,
    provenance: value.provenance,
    source: { ref: value.citation ? `${value.citation} (${by})` : by, note: value.note ?? '' },
    estimate: null,
  });
}

function isPlainObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// A suggested law as a fit file holds it: its provenance the item's, its campaign the item's when it names one.
function suggestedLawFile(item) {
  const body = isPlainObject(item.body) ? item.body : {};
  const law = isPlainObject(body.law) ? body.law : {};
  const campaign = isPlainObject(body.campaign) ? body.campaign.id : body.campaign;
  return {
    law: { ...law, provenance: item.provenance, campaign: fitSet(campaign) ? campaign : law.campaign },
    excluded: body.excluded,
  };
}

// Puts one accepted item into the open recipe: a law joins the law list, constants replace the method's
// set, a validation joins the method's validation record.
function acceptItem(item, sender, makeActive) {
  const body = isPlainObject(item.body) ? item.body : {};
  const stamp = new Date().toISOString();
  if (item.kind === 'burn_rate_law') {
    importBurnLaw(suggestedLawFile(item));
    const added = fromLaws.burnLaws.at(-1);
    added.batches = Array.isArray(body.batches) ? copyOf(body.batches) : [];
    added.suggested_by = sender;
    if (makeActive) setActiveLaw(added.id);
  } else if (item.kind === 'erosive_calibration') {
    const calibration = isPlainObject(body.calibration) ? body.calibration : {};
    const tests = Array.isArray(calibration.test_ids) ? calibration.test_ids.map(String) : [];
    const params = Object.create(null);
    for (const from of [body.settings, body.params]) {
      if (isPlainObject(from)) for (const [name, value] of Object.entries(from)) params[name] = value;
    }
    // Any validations of the set it replaces go too: they judged other constants.
    putSet(body.method, {
      params,
      provenance: item.provenance,
      source: {
        kind: 'test',
        ref: `${sender} calibration of ${plural(tests.length, 'firing')}`,
        note: calibration.exhausted === true ? 'The search ran out before settling.' : '',
      },
      tests,
      updated: stamp,
      calibration: { ...copyOf(calibration), method_version: body.method_version ?? null, basis: body.basis },
    });
  } else if (item.kind === 'validation') {
    const set = setFor(body.method);
    const paramsUsed = isPlainObject(body.params) ? body.params : {};
    const sameConstants = JSON.stringify(paramsUsed);
    const earlier = Array.isArray(set.validation) ? set.validation : [];
    const rows = Array.isArray(body.validation) ? body.validation : [];
    set.validation = [
      ...earlier.filter((entry) => JSON.stringify(entry?.params_used) !== sameConstants),
      ...rows.map((row) => ({
        ...(isPlainObject(row) ? copyOf(row) : {}),
        method_version: body.method_version ?? null,
        basis: body.basis,
        params_used: copyOf(paramsUsed),
        settings_used: isPlainObject(body.settings) ? copyOf(body.settings) : {},
        window: body.window,
        tolerance_pc: body.tolerance_pc,
        validated: body.validated === true,
        provenance: item.provenance,
        accepted: stamp,
      })),
    ];
    set.updated = stamp;
  }
}

// What reads the laws, the pins and the erosive sets is drawn again.
function refreshAfterAccepting() {
  callView('renderLaws');
  callView('renderBurnOutputs');
  callView('renderNotice');
  callView('refreshErosive');
  callView('renderReadiness');
}

function doneStatus(values, items, answered, waiting) {
  const parts = [];
  const accepted = values + items;
  if (accepted > 0) {
    parts.push(
      `Accepted ${accepted} ${items > 0 ? 'item' : 'value'}${accepted === 1 ? '' : 's'}. Save the recipe, then add ` +
        "it to Brakel's library on the Export page to send them.",
    );
  } else if (answered > 0) {
    parts.push('Replied.');
  }
  if (waiting > 0) {
    parts.push(
      `${waiting} ${waiting === 1 ? 'suggestion is' : 'suggestions are'} still in the inbox, for later: a suggestion ` +
        'is answered once every value in it is accepted or declined.',
    );
  }
  return parts.join(' ');
}

// The Done button: each suggestion with a choice for every entry is answered in turn, and what was
// accepted is applied only once its reply is written, so repeating a failed Done applies nothing twice.
async function finishInbox() {
  if (inboxAnswering) return;
  inboxAnswering = true;
  try {
    await answerDecided();
  } finally {
    inboxAnswering = false;
  }
}

async function answerDecided() {
  const error = $('inbox-error');
  error.hidden = true;
  let values = 0;
  let items = 0;
  let answered = 0;
  let waiting = 0;
  let changed = false;
  try {
    for (const suggestion of [...inboxState.suggestions]) {
      const entries = everyEntry(suggestion);
      if (entries.some((entry) => !inboxChoice.has(choiceKey(suggestion, entry)))) {
        waiting += 1;
        continue;
      }
      const { answer, queued, sender } = answerFor(suggestion);
      await callCommand('inbox_answer', { answer });
      for (const { item, makeActive } of queued.items) {
        changed = true;
        acceptItem(item, sender, makeActive);
      }
      for (const value of queued.values) {
        changed = true;
        acceptValue(value, sender);
      }
      values += queued.values.length;
      items += queued.items.length;
      for (const entry of entries) {
        inboxChoice.delete(choiceKey(suggestion, entry));
        inboxMakeActive.delete(choiceKey(suggestion, entry));
      }
      answered += 1;
    }
  } catch (failure) {
    error.textContent = errText(failure);
    error.hidden = false;
    await checkInbox();
    if (changed) refreshAfterAccepting();
    return;
  }
  closeInbox();
  await checkInbox();
  if (changed) refreshAfterAccepting();
  setStatus(doneStatus(values, items, answered, waiting));
}

export function wireInbox() {
  $('inbox-review').addEventListener('click', openInbox);
  $('inbox-later').addEventListener('click', closeInbox);
  $('inbox-done').addEventListener('click', () => {
    finishInbox();
  });
  window.addEventListener('focus', () => {
    checkInbox();
  });
}
