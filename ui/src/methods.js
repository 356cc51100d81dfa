// Erosive-burning methods as Brakel's method registry states them, and each method's constants for the
// open propellant (its erosive set). Ombrel names no method of its own: the Erosive burning box under the
// Properties table builds one constant form per method the registry lists, and says so when there is no
// registry. The sets are saved with the recipe and published with the propellant for Brakel.

import { shared } from './store.js';
import { callCommand } from './bridge.js';
import { $, PROV_LABEL, callView, el, errText, plainFigure, showView } from './frame.js';
import { nowIso, redrawKeepingFocus, redrawSoon, renderNotice } from './properties.js';
import { registryNumber } from './estimators.js';
import { isObject } from './recipe.js';

// The provenances a set of constants may carry; Ombrel never computes constants.
export const SET_PROV = ['fitted', 'measured', 'literature', 'estimated', 'synthetic', 'fictitious'];

let registryState = null; // the last answer of erosive_registry, or the failure's text; null before the first
// Method code -> that method's set, in ascending order of the codes' bytes: the order the recipe file
// keeps its keys in, so the sets (and the list published from them) read the same after a save and a
// reopen as before. Codes and parameter names come from files any program can write, so neither level
// has a prototype.
export const erosiveSets = Object.create(null);

// What other views read of this one's state; they change it only through this module's functions.
export const fromMethods = Object.freeze({
  get registryState() {
    return registryState;
  },
});

// The next use reads the registry again.
export function forgetRegistry() {
  registryState = null;
}

export async function loadRegistry() {
  try {
    registryState = await callCommand('erosive_registry');
  } catch (error) {
    registryState = { found: false, path: '', error: errText(error) };
  }
  renderReadiness();
}

export function registryMethods() {
  const methods = registryState?.registry?.methods;
  return Array.isArray(methods) ? methods.filter(isObject) : [];
}

// Ascending by code point, which is the order of the texts' UTF-8 bytes.
function codePointOrder(a, b) {
  const x = [...a];
  const y = [...b];
  for (let i = 0; i < Math.min(x.length, y.length); i++) {
    const difference = x[i].codePointAt(0) - y[i].codePointAt(0);
    if (difference !== 0) return difference;
  }
  return x.length - y.length;
}

function orderSets() {
  const entries = Object.entries(erosiveSets).sort(([a], [b]) => codePointOrder(a, b));
  for (const [code] of entries) delete erosiveSets[code];
  for (const [code, set] of entries) erosiveSets[code] = set;
}

// Puts a whole set in place of a method's set, keeping the sets in order.
export function putSet(code, set) {
  const fresh = !Object.hasOwn(erosiveSets, code);
  erosiveSets[code] = set;
  if (fresh) orderSets();
}

export function clearSets() {
  for (const code of Object.keys(erosiveSets)) delete erosiveSets[code];
}

// A stored parameter: a text that is not blank as it stands, else a value that reads as a finite number.
function storedParam(value) {
  if (typeof value === 'string' && value.trim() !== '') return value;
  const number = registryNumber(value);
  return Number.isFinite(number) ? number : undefined;
}

// Replaces the sets with those of a stored recipe; a set that cannot be read is dropped.
export function loadSets(stored) {
  clearSets();
  if (!isObject(stored)) return;
  for (const [code, set] of Object.entries(stored)) {
    if (!isObject(set) || !isObject(set.params)) continue;
    const params = Object.create(null);
    for (const [name, value] of Object.entries(set.params)) {
      const kept = storedParam(value);
      if (kept !== undefined) params[name] = kept;
    }
    const text = (value) => (value === null || value === undefined ? '' : String(value));
    const source = isObject(set.source)
      ? { kind: text(set.source.kind) || 'user', ref: text(set.source.ref), note: '' }
      : { kind: 'user', ref: '', note: '' };
    const loaded = {
      params,
      provenance: SET_PROV.includes(set.provenance) ? set.provenance : 'fitted',
      source,
      tests: Array.isArray(set.tests) ? set.tests.map(String) : [],
      updated: text(set.updated),
    };
    if (isObject(set.calibration)) loaded.calibration = set.calibration;
    if (Array.isArray(set.validation)) loaded.validation = set.validation;
    erosiveSets[code] = loaded;
  }
  orderSets();
}

// A constant typed by hand is not a fit, so a new set starts as literature.
export function setFor(code) {
  if (!Object.hasOwn(erosiveSets, code)) {
    putSet(code, {
      params: Object.create(null),
      provenance: 'literature',
      source: { kind: 'citation', ref: '', note: '' },
      tests: [],
      updated: '',
    });
  }
  return erosiveSets[code];
}

function setIsEmpty(set) {
  return (
    Object.keys(set.params).length === 0 &&
    !set.source?.ref &&
    set.tests.length === 0 &&
    !set.calibration &&
    !(Array.isArray(set.validation) && set.validation.length > 0)
  );
}

function tidySets() {
  for (const [code, set] of Object.entries(erosiveSets)) {
    if (setIsEmpty(set)) delete erosiveSets[code];
  }
}

// Stores a constant, or removes it for the empty text or a number that is not finite. `opts.render`
// false leaves the form alone while one of its boxes is being typed in.
export function setParam(code, name, value, opts = {}) {
  const set = setFor(code);
  const keep = typeof value === 'string' ? value !== '' : typeof value === 'number' && Number.isFinite(value);
  if (keep) set.params[name] = value;
  else delete set.params[name];
  set.updated = nowIso();
  tidySets();
  if (opts.render !== false) renderReadiness();
  renderNotice();
}

// The sets the shared propellant format publishes: those with a constant, a calibration or a validation.
export function erosiveSetDocuments() {
  const documents = [];
  for (const [code, set] of Object.entries(erosiveSets)) {
    const validated = Array.isArray(set.validation) && set.validation.length > 0;
    if (Object.keys(set.params).length === 0 && !set.calibration && !validated) continue;
    const version = registryMethods().find((method) => method.code === code)?.version;
    const document = {
      method: code,
      method_version: version === null || version === undefined ? null : String(version),
      params: { ...set.params },
      provenance: set.provenance,
      source: { ...set.source },
      fitted_from_tests: [...set.tests],
    };
    // No stamp of the clock's: the record's text must not change by itself between two builds.
    if (set.updated) document.updated = set.updated;
    if (set.calibration) document.calibration = set.calibration;
    if (validated) document.validation = set.validation;
    documents.push(document);
  }
  return documents;
}

// ---- The Erosive burning box --------------------------------------------------------------------

function hasDefault(param) {
  return param.default !== null && param.default !== undefined;
}

function paramTooltip(param) {
  let advice;
  if (param.fitted_only === true) {
    advice = 'There is no universal value for this: it comes from fitting firings, which Brakel does.';
  } else if (hasDefault(param)) {
    const from = param.default_provenance ? ` (${param.default_provenance})` : '';
    advice = `The registry's value is ${plainFigure(param.default)}${from}. Leave it empty to use that.`;
  } else {
    advice = 'No default; leave empty unless you have a value.';
  }
  return param.note ? `${param.note} ${advice}` : advice;
}

function paramField(code, param, set) {
  const name = String(param.name ?? '');
  const stored = set && Object.hasOwn(set.params, name) ? set.params[name] : undefined;
  const unit = typeof param.unit === 'string' && param.unit !== '' && param.unit !== '-' ? ` ${param.unit}` : '';
  const aria = `${name} for ${code}`;

  if (param.kind === 'choice' && Array.isArray(param.allowed) && param.allowed.length > 0) {
    const select = el(
      'select',
      { 'aria-label': aria, title: typeof param.note === 'string' ? param.note : '' },
      el('option', { value: '' }, hasDefault(param) ? `${plainFigure(param.default)} (registry)` : 'not set'),
      ...param.allowed.map((choice) => el('option', { value: String(choice) }, String(choice))),
    );
    select.value = typeof stored === 'string' ? stored : '';
    select.addEventListener('change', () => setParam(code, name, select.value));
    return el('label', {}, `${name}${unit}`, select);
  }

  let placeholder = '';
  if (param.fitted_only === true) placeholder = 'from fitting';
  else if (hasDefault(param)) placeholder = String(param.default);
  const box = el('input', { type: 'number', step: 'any', placeholder, title: paramTooltip(param), 'aria-label': aria });
  // What the registry alone says, until the readiness rules have answered for the values as they are.
  box.dataset.placeholder = placeholder;
  box.dataset.title = box.title;
  box.dataset.note = typeof param.note === 'string' ? param.note : '';
  box.value = typeof stored === 'number' ? String(stored) : '';
  box.addEventListener('input', () => {
    const text = box.value.trim();
    setParam(code, name, text === '' ? NaN : Number(text), { render: false });
  });
  box.addEventListener('change', () => redrawSoon(renderReadiness));
  const state = el('span', { class: 'set-state' });
  return el('label', { 'data-code': code, 'data-constant': name }, `${name}${unit}`, state, box);
}

// What a constant's box shows in grey: the value the rules would use, else where its value comes from.
function placeholderFor(row) {
  const reasons = Array.isArray(row.reasons) ? row.reasons : [];
  if (reasons.includes('not_fitted')) return 'from fitting';
  if (typeof row.value === 'number' && Number.isFinite(row.value)) return String(row.value);
  if (row.provenance === 'computed' || row.state === 'blocked') return 'computed';
  return '';
}

// Each constant of the box takes its state, and the words under it, from the readiness rules' answer
// for its model: the answer the Erosive Burning checklist shows, so the two never say different things
// of one constant. Painted in place, so a box being typed in keeps its text and caret.
export function paintSetStates() {
  const container = $('readiness');
  if (!container) return;
  for (const label of container.querySelectorAll('label[data-constant]')) {
    const state = label.querySelector('.set-state');
    const box = label.querySelector('input');
    if (!state || !box) continue;
    const found = callView('constantRowNow', label.dataset.code, label.dataset.constant);
    const row = found?.row ?? null;
    if (!row) {
      state.replaceChildren();
      state.className = 'set-state';
      state.removeAttribute('title');
      box.placeholder = box.dataset.placeholder ?? '';
      box.title = box.dataset.title ?? '';
      continue;
    }
    const words = callView('rowStateWords', row);
    state.className = `set-state state-${words.state}`;
    state.replaceChildren(el('span', { 'aria-hidden': 'true' }, words.icon), ` ${words.word}`);
    state.title = typeof row.detail === 'string' ? row.detail : '';
    box.placeholder = placeholderFor(row);
    const note = box.dataset.note ?? '';
    const detail = typeof row.detail === 'string' ? row.detail : '';
    box.title = [...new Set([note, detail].filter(Boolean))].join(' ');
  }
}

// The constant form of one method, or null when the registry gives it no parameters.
function paramRows(method) {
  if (!Array.isArray(method.params) || method.params.length === 0) return null;
  const code = String(method.code ?? '');
  const set = Object.hasOwn(erosiveSets, code) ? erosiveSets[code] : null;
  const fields = method.params.filter(isObject).map((param) => paramField(code, param, set));

  const from = el(
    'select',
    { 'aria-label': `Where the ${code} parameters came from` },
    ...SET_PROV.map((name) => el('option', { value: name }, PROV_LABEL[name])),
  );
  from.value = set?.provenance ?? 'literature';
  from.addEventListener('change', () => {
    setFor(code).provenance = from.value;
    tidySets();
    renderReadiness();
    renderNotice();
  });
  const source = el('input', {
    type: 'text',
    class: 'set-source',
    spellcheck: 'false',
    placeholder: 'the firings or the paper these came from',
    'aria-label': `Source of the ${code} parameters`,
  });
  source.value = set?.source?.ref ?? '';
  source.addEventListener('input', () => {
    setFor(code).source = { kind: 'user', ref: source.value, note: '' };
    tidySets();
  });

  return el('div', { class: 'set-form fields' }, ...fields, el('label', {}, 'from', from), el('label', { class: 'wide' }, 'source', source));
}

const NO_REGISTRY =
  'Brakel has not published a method registry, so Ombrel cannot say what any erosive-burning model needs. ' +
  'It looks for eb-methods.json in the Velmora folder under Documents. Install or run Brakel, then reopen this tab.';

export function renderReadiness() {
  const box = $('readiness');
  if (!box) return;
  if (!shared.lastResult) {
    box.replaceChildren();
    return;
  }
  const parts = [el('h3', {}, 'Erosive burning')];
  const state = registryState;
  if (!state || !state.found) {
    parts.push(el('p', { class: 'muted' }, NO_REGISTRY));
  } else if (state.error || !state.registry) {
    parts.push(el('p', { class: 'error' }, state.error ? String(state.error) : 'The method registry holds no methods.'));
  } else {
    parts.push(
      el(
        'p',
        {},
        'What each model still needs from this propellant, and what to do about it, is on the Erosive Burning page. ',
        el('button', { class: 'link-btn', onclick: () => showView('erosive') }, 'Open Erosive Burning'),
      ),
    );
    const forms = registryMethods()
      .map((method) => [method, paramRows(method)])
      .filter(([, form]) => form !== null);
    if (forms.length) {
      const generator = typeof state.registry.generator === 'string' && state.registry.generator ? state.registry.generator : 'Brakel';
      parts.push(
        el('p', {}, `Each model's own constants for this propellant, from ${generator}'s registry. Ombrel stores them; Brakel fits them.`),
        el(
          'table',
          { class: 'results-table sets' },
          el(
            'tbody',
            {},
            ...forms.map(([method, form]) => {
              const code = String(method.code ?? '');
              const name = typeof method.name === 'string' && method.name !== '' ? method.name : code;
              return el('tr', { 'data-code': code }, el('td', {}, el('strong', {}, name), el('div', { class: 'small' }, code)), el('td', {}, form));
            }),
          ),
        ),
      );
    }
  }
  redrawKeepingFocus(box, () => box.replaceChildren(...parts));
  paintSetStates();
}
