// Burn-rate laws: the live law that follows the Burn Rate page's fit, the laws the user keeps beside
// it, and which one is in force for the Kn card, the exports and the data sheet. A law's `a` is always
// held for r in in/s with P in psi, whatever the page shows.

import { callCommand } from './bridge.js';
import {
  $, MM_PER_IN, PROV_LABEL, PSI_PER_MPA, callView, el, errText, fmt, isViewShown, labelCellsByHead, today,
} from './frame.js';
import { burn, renderBurnOutputs } from './burn.js';

export const LIVE_LAW = 'live';
export const PA_PER_PSI = 6894.757293168;

let burnLaws = []; // the kept laws, in the order shown after the live one
let activeLawId = LIVE_LAW;
// The law field whose input is being stored: the redraw it causes carries it over as it is.
let lawTyping = null;

// What other views read of this one's state; they change it only through this module's functions.
export const fromLaws = Object.freeze({
  get burnLaws() {
    return burnLaws;
  },
  get activeLawId() {
    return activeLawId;
  },
});

// 25.4 × a × 145.037738ⁿ: the coefficient for mm/s with P in MPa.
export function a_to_si(a, n) {
  return MM_PER_IN * a * PSI_PER_MPA ** n;
}

function a_from_si(aSi, n) {
  return aSi / MM_PER_IN / PSI_PER_MPA ** n;
}

// The law of the Burn Rate page's current fit, or null without one.
function liveLaw() {
  const fit = burn.fit;
  if (!fit) return null;
  const pressures = burn.derived.filter((entry) => entry?.ok).map((entry) => entry.pressure_psi);
  const estimated = Number.isFinite(fit.estimated_eff);
  return {
    id: LIVE_LAW,
    label: 'Fitted from the firings on this page',
    a: fit.a,
    n: fit.n,
    r2: fit.r_squared,
    valid_psi: pressures.length ? [Math.min(...pressures), Math.max(...pressures)] : null,
    t_conditioning_k: null,
    tests: [],
    tests_used: fit.tests_used,
    provenance: estimated ? 'estimated' : 'fitted',
    estimated_eff: estimated ? fit.estimated_eff : null,
    source: { kind: estimated ? 'calculation' : 'test', ref: 'Burn Rate page', note: '' },
    live: true,
  };
}

function allLaws() {
  const live = liveLaw();
  return live ? [live, ...burnLaws] : [...burnLaws];
}

function lawById(id) {
  return allLaws().find((law) => law.id === id) ?? null;
}

// The law in force: the chosen one, or the live law when that one is gone.
export function activeLaw() {
  return lawById(activeLawId) ?? liveLaw();
}

// The law in force in the shape of a BurnFit, as the Kn card, the exports and the data sheet read it.
export function activeFit() {
  const law = activeLaw();
  if (!law) return null;
  let testsUsed = 0;
  if (Number.isFinite(law.tests_used)) testsUsed = law.tests_used;
  else if (Array.isArray(law.tests)) testsUsed = law.tests.length;
  return {
    a: law.a,
    n: law.n,
    a_si: a_to_si(law.a, law.n),
    r_squared: Number.isFinite(law.r2) ? law.r2 : 1,
    fitted: [],
    tests_used: testsUsed,
    estimated_eff: law.estimated_eff ?? null,
    law,
  };
}

// ---- Changing the laws ----------------------------------------------------------------------------

const LAW_PROVENANCES = ['fitted', 'measured', 'literature', 'estimated', 'synthetic', 'fictitious'];

// "law_" and up to eight base-36 characters.
function lawId() {
  return `law_${Math.random().toString(36).slice(2, 10)}`;
}

// A change of the law in force redraws everything that reads it.
function lawInForceChanged() {
  renderBurnOutputs();
  callView('renderNotice');
  if (isViewShown('export')) callView('renderExport');
}

export function setActiveLaw(id) {
  activeLawId = allLaws().some((law) => law.id === id) ? id : LIVE_LAW;
  renderLaws();
  lawInForceChanged();
}

function saveLiveLaw() {
  const live = liveLaw();
  if (!live) return;
  const date = today();
  burnLaws.push({
    ...live,
    id: lawId(),
    label: `Fit of ${live.tests_used} firings, ${date}`,
    valid_psi: live.valid_psi ? [...live.valid_psi] : null,
    tests: [...live.tests],
    source: { ...live.source, ref: `Burn Rate page, ${date}`, note: '' },
    live: false,
    updated: new Date().toISOString(),
    excluded: [],
  });
  renderLaws();
}

function addLawByHand() {
  burnLaws.push({
    id: lawId(),
    label: '',
    a: NaN,
    n: NaN,
    r2: null,
    valid_psi: null,
    t_conditioning_k: null,
    tests: [],
    tests_used: 0,
    provenance: 'literature',
    estimated_eff: null,
    source: { kind: 'citation', ref: '', note: '' },
    live: false,
    updated: new Date().toISOString(),
    excluded: [],
  });
  renderLaws();
}

function deleteLaw(id) {
  const wasActive = activeLawId === id;
  burnLaws = burnLaws.filter((law) => law.id !== id);
  if (wasActive) activeLawId = LIVE_LAW;
  renderLaws();
  lawInForceChanged();
}

export function clearLaws() {
  burnLaws = [];
  activeLawId = LIVE_LAW;
}

// A number or a text that reads as one; null, empty texts and booleans are not numbers.
function lawNumber(value) {
  if (typeof value === 'number') return value;
  if (typeof value !== 'string' || value.trim() === '') return NaN;
  return Number(value);
}

function finiteOrNull(value) {
  const number = lawNumber(value);
  return Number.isFinite(number) ? number : null;
}

function lawText(value) {
  return value === undefined || value === null ? '' : String(value);
}

// The kept laws of a recipe file, cleaned; entries without a finite a and n are dropped.
export function loadLaws(list, active) {
  burnLaws = [];
  if (Array.isArray(list)) {
    for (const entry of list) {
      if (entry === null || typeof entry !== 'object' || Array.isArray(entry)) continue;
      const a = lawNumber(entry.a);
      const n = lawNumber(entry.n);
      if (!Number.isFinite(a) || !Number.isFinite(n)) continue;
      const range = entry.valid_psi;
      const source = entry.source !== null && typeof entry.source === 'object' && !Array.isArray(entry.source) ? entry.source : {};
      const law = {
        id: entry.id === undefined || entry.id === null ? lawId() : String(entry.id),
        label: lawText(entry.label),
        a,
        n,
        r2: finiteOrNull(entry.r2),
        valid_psi:
          Array.isArray(range) && range.length === 2 && range.every((end) => typeof end === 'number' && Number.isFinite(end))
            ? [range[0], range[1]]
            : null,
        t_conditioning_k: finiteOrNull(entry.t_conditioning_k),
        tests: Array.isArray(entry.tests) ? entry.tests.map(lawText) : [],
        tests_used: finiteOrNull(entry.tests_used) ?? 0,
        provenance: LAW_PROVENANCES.includes(entry.provenance) ? entry.provenance : 'literature',
        estimated_eff: finiteOrNull(entry.estimated_eff),
        source: { kind: source.kind === undefined ? 'citation' : lawText(source.kind), ref: lawText(source.ref), note: lawText(source.note) },
        live: false,
        updated: lawText(entry.updated),
        excluded: Array.isArray(entry.excluded)
          ? entry.excluded.map((one) => ({ test: lawText(one?.test), reason: lawText(one?.reason), detail: lawText(one?.detail) }))
          : [],
      };
      if (entry.suggested_by !== undefined) law.suggested_by = lawText(entry.suggested_by);
      if (Array.isArray(entry.batches)) {
        law.batches = entry.batches
          .filter((batch) => batch !== null && typeof batch === 'object' && batch.id !== undefined)
          .map((batch) => ({ id: lawText(batch.id), revision: finiteOrNull(batch.revision) ?? 0 }));
      }
      burnLaws.push(law);
    }
  }
  activeLawId = active === LIVE_LAW || burnLaws.some((law) => law.id === active) ? active : LIVE_LAW;
}

// Every law in the shape of the shared propellant document: a in mm/s at 1 MPa, pressures in Pa.
export function lawDocuments() {
  const active = activeLaw();
  return allLaws()
    .filter((law) => Number.isFinite(law.a) && Number.isFinite(law.n))
    .map((law) => {
      const document = {
        label: law.label || (law.live ? 'Fitted from the firings on this page' : 'Burn rate law'),
        a_mm_s: a_to_si(law.a, law.n),
        n: law.n,
        p_ref_Pa: 1e6,
      };
      if (law.valid_psi) document.valid_Pa = law.valid_psi.map((psi) => psi * PA_PER_PSI);
      if (Number.isFinite(law.t_conditioning_k)) document.T_conditioning_K = law.t_conditioning_k;
      if (Number.isFinite(law.r2)) document.r2 = law.r2;
      document.tests = [...(law.tests ?? [])];
      if (law.excluded?.length) document.excluded = law.excluded.map((one) => ({ ...one }));
      document.provenance = law.provenance;
      document.source = { ...law.source };
      document.active = law === active || (active !== null && law.id === active.id);
      return document;
    });
}

// ---- Laws from test-stand fit files ----------------------------------------------------------------

const FIT_FILE_UNREADABLE = 'That file does not carry a burn rate law Ombrel can read.';

// A fit file's key counts when it holds something: not absent, null, false, 0, NaN or the empty text.
export function fitSet(value) {
  return Boolean(value);
}

// A fit file's number, or null: absent and null are no number here, whatever Number() makes of them.
function fitNumber(value) {
  if (value === undefined || value === null) return null;
  const number = Number(value);
  return Number.isFinite(number) ? number : null;
}

// The source kinds the propellant document knows; a fit file's own word for where its law came from
// (a stand's "test_stand") would stop every later publication, and a law from a stand is from tests.
const LAW_SOURCE_KINDS = ['calculation', 'citation', 'test', 'user', 'fixture'];

// The left-out firings of a fit file. An entry of null says nothing and is passed over: it must not
// cost the law, least of all after a reply has told its sender the law was taken.
function fitExclusions(list) {
  if (!Array.isArray(list)) return [];
  return list.filter((entry) => entry !== null && entry !== undefined).map((entry) => {
    const first = (...keys) => {
      const key = keys.find((one) => fitSet(entry[one]));
      return key === undefined ? '' : String(entry[key]);
    };
    return { test: first('test_id', 'test', 'id'), reason: first('code', 'reason'), detail: first('detail') };
  });
}

// The law's source reference: the file's own, or "Oskul", with the campaign and the reference design the
// reference does not name yet.
function fitReference(law, source) {
  const base = fitSet(source.ref) ? String(source.ref) : 'Oskul';
  const parts = [base];
  if (fitSet(law.campaign)) {
    const campaign = String(law.campaign);
    if (campaign && !base.includes(campaign)) parts.push(`campaign ${campaign}`);
  }
  if (fitSet(law.reference_design)) {
    const design = String(law.reference_design);
    if (design && !base.includes(design)) parts.push(design);
  }
  return parts.join(', ');
}

// Adds the law of a fit file (its `law`, else the first of its `laws`) at the end of the list, never in
// force, and answers the note for the user.
// Why the propellant record for Brakel would refuse a law (checked on every publication), or null. The
// law is in the page's units: a in in/s at 1 psi, the range in psi.
function lawFault(law, aQuotedMmS, rangePa) {
  if (!(aQuotedMmS > 0) || !(law.a > 0)) {
    return `its coefficient a is ${String(aQuotedMmS)} mm/s, and a burn rate law needs one above zero`;
  }
  if (!(law.n > -1 && law.n < 1)) {
    return `its exponent n is ${String(law.n)}, and a burn rate law's exponent must be between -1 and 1`;
  }
  if (rangePa && law.valid_psi && !(rangePa[0] >= 0 && rangePa[1] >= rangePa[0])) {
    return `its pressure range, ${String(rangePa[0])} to ${String(rangePa[1])} Pa, is not two pressures from low to high`;
  }
  if (law.t_conditioning_k !== null && !(law.t_conditioning_k > 0)) {
    return `its grain temperature is ${String(law.t_conditioning_k)} K, which is not above absolute zero`;
  }
  return null;
}

// The law a fit file's value makes, as the law list keeps it; fails with the words for the user when
// there is none, or when the propellant record would refuse it.
function lawFromFitFile(file) {
  let law = null;
  if (file !== null && typeof file === 'object' && !Array.isArray(file)) {
    if (fitSet(file.law)) law = file.law;
    else if (Array.isArray(file.laws)) law = file.laws[0];
  }
  if (law === null || law === undefined) throw new Error(FIT_FILE_UNREADABLE);
  const aQuoted = Number(law.a_mm_s);
  const n = Number(law.n);
  if (!Number.isFinite(aQuoted) || !Number.isFinite(n)) throw new Error(FIT_FILE_UNREADABLE);
  const pRef = Number(law.p_ref_Pa);
  const quotedAt = Number.isFinite(pRef) && pRef > 0 ? pRef : 1e6;
  const aSiPa = (aQuoted * 0.001) / quotedAt ** n;
  const aAtMpa = aSiPa * 1000 * 1e6 ** n;

  const range = Array.isArray(law.valid_Pa) && law.valid_Pa.length === 2 ? law.valid_Pa.map(Number) : null;
  const tests = Array.isArray(law.tests) ? law.tests.map(String) : [];
  const source = law.source !== null && typeof law.source === 'object' ? law.source : {};
  const excluded = fitExclusions(file.excluded);
  const kept = {
    id: lawId(),
    label: fitSet(law.label) ? String(law.label) : `Imported from Oskul, ${today()}`,
    a: a_from_si(aAtMpa, n),
    n,
    r2: fitNumber(law.r2),
    // A range with an end that is no number would reach every later publication as null.
    valid_psi: range && range.every(Number.isFinite) ? range.map((pa) => pa / PA_PER_PSI) : null,
    t_conditioning_k: fitNumber(law.T_conditioning_K),
    tests,
    tests_used: tests.length,
    provenance: LAW_PROVENANCES.includes(law.provenance) ? law.provenance : 'fitted',
    estimated_eff: null,
    source: {
      kind: LAW_SOURCE_KINDS.includes(source.kind) ? source.kind : 'test',
      ref: fitReference(law, source),
      note: fitSet(source.note) ? String(source.note) : '',
    },
    live: false,
    updated: new Date().toISOString(),
    excluded,
  };
  const fault = lawFault(kept, aQuoted, range);
  if (fault) throw new Error(`That law cannot be kept: ${fault}.`);
  return kept;
}

// Why a fit file's value gives no law to keep, or null: the inbox asks before it answers a suggestion.
export function fitFileRefusal(file) {
  try {
    lawFromFitFile(file);
    return null;
  } catch (error) {
    return errText(error);
  }
}

export function importBurnLaw(file) {
  const kept = lawFromFitFile(file);
  burnLaws.push(kept);
  const { tests, excluded } = kept;

  const count = tests.length;
  let note = `Imported a law fitted from ${count || 'some'} test${count === 1 ? '' : 's'}. It is in the list below, not in force: choose it if you want it.`;
  if (excluded.length) {
    const list = excluded
      .map((one) => `${one.test} (${one.reason}${one.detail ? `: ${one.detail}` : ''})`)
      .join('; ');
    note += ` ${excluded.length} test${excluded.length === 1 ? ' was' : 's were'} left out of the fit: ${list}.`;
  }
  return note;
}

// "Import a Oskul fit…": the file's law joins the list; the note says what came in, or why nothing did.
async function importFitFile() {
  const note = $('law-note');
  try {
    const file = await callCommand('open_burn_fit', {});
    if (!file) return;
    const text = importBurnLaw(file);
    renderLaws();
    callView('renderNotice');
    note.textContent = text;
  } catch (error) {
    note.textContent = errText(error);
  }
}

// ---- The laws card ---------------------------------------------------------------------------------

// A number shown in a law's field: six significant figures, empty when there is none.
function lawNumberText(value) {
  return Number.isFinite(value) ? String(Number(value.toPrecision(6))) : '';
}

function lawField(law, key, attributes, shown, store) {
  const field = el('input', { ...attributes, 'data-law': law.id, 'data-field': key });
  field.value = shown;
  if (law.live) field.disabled = true;
  field.addEventListener('input', () => {
    lawTyping = field;
    try {
      store(field);
    } finally {
      lawTyping = null;
    }
  });
  return field;
}

// Stores a number field's change and redraws the list and the outputs, keeping the typed text and the
// focus in the field being typed in.
function lawNumberChanged() {
  renderBurnOutputs();
}

function lawSubLines(law) {
  if (law.live) return [`${law.tests_used} firings · R² ${fmt(law.r2, 4)}`];
  const k = law.tests?.length ?? 0;
  const parts = [];
  if (law.suggested_by) parts.push(`From ${law.suggested_by}`);
  if (k) parts.push(`${k} firing${k === 1 ? '' : 's'}`);
  const batches = (law.batches ?? []).map((batch) => callView('batchName', batch) ?? batch.id).filter(Boolean);
  if (batches.length) parts.push(batches.join(', '));
  const lines = parts.length ? [parts.join(' · ')] : [];
  if (law.excluded?.length) {
    const count = law.excluded.length;
    const items = law.excluded.map(
      (one) => `${one.test}${one.reason ? ` (${one.reason})` : ''}${one.detail ? ` — ${one.detail}` : ''}`,
    );
    lines.push(`${count} test${count === 1 ? '' : 's'} left out: ${items.join('; ')}`);
  }
  return lines;
}

export function lawRow(law, active) {
  const si = burn.units === 'si';
  const pressureShown = (psi) => (si ? psi / PSI_PER_MPA : psi);
  const radio = el('input', {
    type: 'radio',
    name: 'active-law',
    'aria-label': law.label ? `Use ${law.label}` : 'Use this law',
    onchange: () => setActiveLaw(law.id),
  });
  radio.checked = law.id === active?.id;

  const name = lawField(law, 'label', { type: 'text', placeholder: 'What this law is', 'aria-label': 'Law name', spellcheck: 'false' },
    law.label, (field) => {
      law.label = field.value;
    });
  const a = lawField(law, 'a', { type: 'number', step: 'any', 'aria-label': 'Coefficient a' },
    lawNumberText(si ? a_to_si(law.a, law.n) : law.a), (field) => {
      const typed = finiteOrNull(field.value);
      if (typed === null) return;
      law.a = si ? a_from_si(typed, law.n) : typed;
      lawNumberChanged();
    });
  const n = lawField(law, 'n', { type: 'number', step: 'any', 'aria-label': 'Exponent n' }, lawNumberText(law.n), (field) => {
    const typed = finiteOrNull(field.value);
    if (typed === null) return;
    law.n = typed;
    lawNumberChanged();
  });
  const storeRange = () => {
    const read = (key) => finiteOrNull(document.querySelector(`#laws-table input[data-law="${law.id}"][data-field="${key}"]`)?.value ?? '');
    const from = read('from');
    const to = read('to');
    law.valid_psi = from !== null && to !== null ? [si ? from * PSI_PER_MPA : from, si ? to * PSI_PER_MPA : to] : null;
    lawNumberChanged();
  };
  const from = lawField(law, 'from', { type: 'number', step: 'any', 'aria-label': 'Valid from' },
    law.valid_psi ? lawNumberText(pressureShown(law.valid_psi[0])) : '', storeRange);
  const to = lawField(law, 'to', { type: 'number', step: 'any', 'aria-label': 'Valid to' },
    law.valid_psi ? lawNumberText(pressureShown(law.valid_psi[1])) : '', storeRange);
  const temperature = lawField(law, 'temperature', { type: 'number', step: 'any', min: '0', 'aria-label': 'Grain temperature' },
    lawNumberText(law.t_conditioning_k), (field) => {
      law.t_conditioning_k = finiteOrNull(field.value);
      lawNumberChanged();
    });
  const r2 = law.live
    ? fmt(law.r2, 4)
    : lawField(law, 'r2', { type: 'number', step: 'any', min: '0', max: '1', 'aria-label': 'R squared' }, lawNumberText(law.r2),
      (field) => {
        law.r2 = finiteOrNull(field.value);
        lawNumberChanged();
      });

  let provenance;
  if (law.live) {
    provenance = el('span', { class: `prov prov-${law.provenance}` }, PROV_LABEL[law.provenance] ?? law.provenance);
  } else {
    provenance = el('select', { 'aria-label': 'Provenance', 'data-law': law.id, 'data-field': 'provenance' },
      ...LAW_PROVENANCES.map((word) => el('option', { value: word }, PROV_LABEL[word])));
    provenance.value = law.provenance;
    provenance.addEventListener('change', () => {
      law.provenance = provenance.value;
      renderLaws();
      callView('renderNotice');
    });
  }
  const source = lawField(law, 'source',
    { type: 'text', class: 'law-src', 'aria-label': 'Where this law came from', placeholder: law.live ? '' : 'citation, tests or why',
      spellcheck: 'false' },
    law.source?.ref ?? '', (field) => {
      law.source = { ...(law.source ?? { kind: 'citation', note: '' }), ref: field.value };
    });

  return el(
    'tr',
    law.live ? { class: 'live' } : {},
    el('td', {}, radio),
    el('td', {}, name, ...lawSubLines(law).map((line) => el('div', { class: 'small' }, line))),
    el('td', {}, a),
    el('td', {}, n),
    el('td', {}, from),
    el('td', {}, to),
    el('td', {}, temperature),
    el('td', {}, r2),
    el('td', {}, provenance, source),
    el('td', {}, law.live ? '' : el('button', {
      class: 'icon',
      title: 'Remove this law',
      'aria-label': 'Remove this law',
      onclick: () => deleteLaw(law.id),
    }, '✕')),
  );
}

export function renderLaws() {
  const card = $('laws-card');
  const table = $('laws-table');
  if (!card || !table) return;
  const laws = allLaws();
  // Without a law the card keeps only its buttons, so a law can still be typed in or imported.
  card.hidden = false;
  table.closest('.table-scroll').hidden = laws.length === 0;
  $('law-save').disabled = !liveLaw();
  const si = burn.units === 'si';
  $('laws-head-a').textContent = si ? 'a (mm/s·MPa⁻ⁿ)' : 'a (in/s·psi⁻ⁿ)';
  for (const head of table.querySelectorAll('.laws-head-p')) head.textContent = `${head.dataset.label} (${si ? 'MPa' : 'psi'})`;

  // The field being typed in is carried over into the new rows as it is, so it keeps its text (a
  // half-typed "2." included) and its focus.
  const keep = lawTyping?.closest?.('#laws-table tbody') ? lawTyping : null;
  const active = activeLaw();
  table.querySelector('tbody').replaceChildren(...laws.map((law) => lawRow(law, active)));
  labelCellsByHead(table);
  if (keep) {
    const fresh = table.querySelector(`[data-law="${keep.dataset.law}"][data-field="${keep.dataset.field}"]`);
    if (fresh) {
      fresh.replaceWith(keep);
      keep.focus();
    }
  }

  const note = $('law-note');
  if (!active) note.textContent = '';
  else if (active.live) {
    note.textContent = 'The law fitted from the firings above is in use. It follows the firings as you change them.';
  } else {
    note.textContent = `${active.label || 'A saved law'} is in use, so the Kn card, the exports and the data sheet all use it instead of the fit above.`;
  }
}

// ---- Points measured elsewhere ---------------------------------------------------------------------

let manualPoints = []; // rows {p, r, test}: the boxes' texts as typed
let manualFit = null;
let manualError = '';
let manualOpen = false;
let manualSeq = 0;
let manualResult = null; // the result area of the box as last built
let manualKeep = null;

function manualSI() {
  return burn.units === 'si';
}

function blankPoint() {
  return { p: '', r: '', test: '' };
}

function manualUnits() {
  return manualSI() ? { p: 'MPa', r: 'mm/s', toPa: 1e6, toMs: 1 / 1000 } : { p: 'psi', r: 'in/s', toPa: PA_PER_PSI, toMs: 0.0254 };
}

async function refitManual() {
  const units = manualUnits();
  const points = [];
  for (const row of manualPoints) {
    const p = Number.parseFloat(row.p);
    const r = Number.parseFloat(row.r);
    if (!Number.isFinite(p) || !Number.isFinite(r)) continue;
    points.push({ p_pa: p * units.toPa, r_m_s: r * units.toMs, test: row.test.trim() });
  }
  const seq = ++manualSeq;
  let fit = null;
  let error = '';
  if (points.length > 0 && points.length < 3) error = 'At least three points are needed.';
  else if (points.length >= 3) {
    try {
      fit = await callCommand('fit_burn_points', { points, pRefPa: 1e6 });
    } catch (failure) {
      error = errText(failure);
    }
  }
  if (seq !== manualSeq) return;
  manualFit = fit;
  manualError = error;
  renderManualResult();
}

function shortfallText(shortfall) {
  if (shortfall.code === 'low_r2') return `R² ${fmt(shortfall.got, 4)}, below ${fmt(shortfall.need, 2)}`;
  if (shortfall.code === 'narrow_pressure_span') {
    return `the pressures span ${fmt(shortfall.got, 2)}×, and ${fmt(shortfall.need, 1)}× is needed`;
  }
  return shortfall.code;
}

function renderManualResult() {
  if (!manualResult) return;
  if (manualKeep) manualKeep.disabled = !manualFit;
  const fit = manualFit;
  if (!fit) {
    manualResult.replaceChildren(el('p', { class: 'small muted' }, manualError || 'Enter at least three points at different pressures.'));
    return;
  }
  const [lowest, highest] = fit.valid_pa;
  const line = el(
    'p',
    {},
    el('strong', {}, `a ${fmt(fit.a_mm_s, 4)} mm/s at 1 MPa, n ${fmt(fit.n, 4)}`),
    ` · R² ${fmt(fit.r2, 4)} · valid ${fmt(lowest / 1e6, 3)} to ${fmt(highest / 1e6, 3)} MPa`,
  );
  const verdict = fit.shortfalls.length
    ? el('p', { class: 'small warn' },
      `This does not meet the acceptance criteria: ${fit.shortfalls.map(shortfallText).join('; ')}. ` +
        'The law is still the best line through those points and you can keep it; it carries a caveat rather than a tick.')
    : el('p', { class: 'small muted' }, 'This meets the acceptance criteria shared with Oskul, so it counts as a fitted law.');
  manualResult.replaceChildren(line, verdict);
}

function renderManual() {
  const box = $('manual-points');
  if (!box) return;
  box.hidden = !manualOpen;
  if (!manualOpen) {
    box.replaceChildren();
    manualResult = null;
    manualKeep = null;
    return;
  }
  if (!manualPoints.length) manualPoints = [blankPoint(), blankPoint(), blankPoint()];
  const units = manualUnits();
  const pressureName = `Pressure (${units.p})`;
  const rateName = `Burn rate (${units.r})`;
  const rows = manualPoints.map((row, i) => {
    const box = (key, attributes) => {
      const input = el('input', { ...attributes, spellcheck: 'false', 'data-point': String(i), 'data-key': key });
      input.value = row[key];
      input.addEventListener('input', () => {
        row[key] = input.value;
        refitManual();
      });
      return input;
    };
    return el(
      'tr',
      {},
      el('td', {}, box('p', { type: 'number', step: 'any', placeholder: pressureName, 'aria-label': pressureName })),
      el('td', {}, box('r', { type: 'number', step: 'any', placeholder: rateName, 'aria-label': rateName })),
      el('td', {}, box('test', { type: 'text', placeholder: 'Test reference (optional)', 'aria-label': 'Test reference (optional)' })),
      el('td', {}, el('button', {
        class: 'icon',
        'aria-label': `Remove point ${i + 1}`,
        title: `Remove point ${i + 1}`,
        onclick: () => {
          manualPoints.splice(i, 1);
          renderManual();
          refitManual();
        },
      }, '✕')),
    );
  });
  manualKeep = el('button', { class: 'primary', onclick: keepManualLaw }, 'Keep this as a law');
  manualResult = el('div', { class: 'manual-result', 'aria-live': 'polite' });
  box.replaceChildren(
    el('h3', {}, 'Points measured elsewhere'),
    el('p', { class: 'small muted' },
      'One row per measurement: the average chamber pressure and the burn rate at it. These are fitted with the same function Oskul uses, so a law typed in here and the same firings fitted there agree exactly. ',
      el('strong', {}, 'Do not enter firings that were burning erosively'),
      ': the law is meant to describe the propellant with no gas scrubbing along it, and a firing with crossflow is not a measurement of that. ',
      'The bias is smaller than the received wisdom suggests, and in the other direction — see the help.'),
    el('table', { class: 'manual-table' },
      el('thead', {}, el('tr', {}, el('th', {}, pressureName), el('th', {}, rateName), el('th', {}, 'Test reference'), el('th', {}))),
      el('tbody', {}, ...rows)),
    el('div', { class: 'row' },
      el('button', {
        onclick: () => {
          manualPoints.push(blankPoint());
          renderManual();
        },
      }, 'Add a point'),
      manualKeep,
      el('button', {
        onclick: () => {
          manualOpen = false;
          renderManual();
        },
      }, 'Close')),
    manualResult,
  );
  renderManualResult();
}

function keepManualLaw() {
  const fit = manualFit;
  if (!fit) return;
  const date = today();
  burnLaws.push({
    id: lawId(),
    label: `Fit of ${fit.point_count} points entered by hand, ${date}`,
    a: a_from_si(fit.a_mm_s, fit.n),
    n: fit.n,
    r2: fit.r2,
    valid_psi: fit.valid_pa.map((pa) => pa / PA_PER_PSI),
    t_conditioning_k: null,
    tests: [...(fit.tests ?? [])],
    tests_used: fit.point_count,
    provenance: 'fitted',
    estimated_eff: null,
    source: {
      kind: 'test',
      ref: `${fit.point_count} points entered by hand, ${date}`,
      note: fit.shortfalls.map((shortfall) => shortfall.code).join(', '),
    },
    live: false,
    updated: new Date().toISOString(),
    excluded: [],
  });
  manualOpen = false;
  renderManual();
  renderLaws();
  callView('renderNotice');
}

// The Burn Rate page's units changed: the typed points follow, as the firing rows do, so the next refit
// reads them in the units their labels now name.
export function manualUnitsChanged(from, to) {
  if (from === to) return;
  const pressure = to === 'si' ? PA_PER_PSI / 1e6 : 1e6 / PA_PER_PSI;
  const rate = to === 'si' ? MM_PER_IN : 1 / MM_PER_IN;
  const convert = (textValue, factor) => {
    const number = Number.parseFloat(textValue);
    return Number.isFinite(number) && String(textValue).trim() !== '' ? String(Number((number * factor).toPrecision(10))) : textValue;
  };
  for (const row of manualPoints) {
    row.p = convert(row.p, pressure);
    row.r = convert(row.r, rate);
  }
  if (manualOpen) {
    renderManual();
    refitManual();
  }
}

export function wireLaws() {
  if (!$('laws-card')) return;
  $('law-save').addEventListener('click', saveLiveLaw);
  $('law-add').addEventListener('click', addLawByHand);
  $('law-import').addEventListener('click', importFitFile);
  $('law-points').addEventListener('click', () => {
    manualOpen = !manualOpen;
    if (manualOpen && !manualPoints.length) manualPoints = [blankPoint(), blankPoint(), blankPoint()];
    renderManual();
  });
  renderLaws();
}
