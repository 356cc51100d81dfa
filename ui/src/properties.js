// The Properties tab of the Formulation page: every value a burn-rate or erosive-burning model can ask
// Ombrel for, in SI units. Per property, Ombrel's own figure from the last solve, the user's pin over it,
// where the published value came from and what it was before. Pins change what leaves Ombrel, never a
// solve. Also the weakest input of everything published, the fictitious-data banner and the page's copy
// of the shared field registry.

import { shared } from './store.js';
import { callCommand } from './bridge.js';
import { $, M_PER_FT, NOTICE, PROV_LABEL, callView, el, errText, fmt } from './frame.js';
import { helpLink } from './help.js';
import { isObject } from './recipe.js';

// ---- Provenance words ---------------------------------------------------------------------------

// Strongest first: a set of values is worth what its latest member in this order is worth.
const PROV_ORDER = ['measured', 'fitted', 'computed', 'literature', 'estimated', 'synthetic', 'fictitious'];
// What a person may say of a figure they typed: never "computed" or "fitted".
export const PIN_PROV = ['measured', 'literature', 'estimated', 'synthetic', 'fictitious'];
export const SOURCE_KIND = {
  measured: 'test',
  fitted: 'test',
  computed: 'calculation',
  literature: 'citation',
  estimated: 'calculation',
  synthetic: 'calculation',
  fictitious: 'user',
};
const HISTORY_KEEP = 50;
const SOLVE_SOURCE_REF = 'Ombrel equilibrium solve';

// ---- The properties -----------------------------------------------------------------------------

// Ombrel's figure of a chamber transport member, or null when there is none or it is not finite.
function chamberTransport(result, member) {
  const value = result.transport?.chamber?.[member];
  return typeof value === 'number' ? value : null;
}

function scaled(value, factor) {
  return value === null ? null : value * factor;
}

// Units are SI; an empty unit is a dimensionless figure. `figure` works the value out of a solve.
export const PROPERTIES = [
  {
    key: 'rho_p', label: 'Density as cast', unit: 'kg/m3', decimals: 1,
    figure: (r) => (r.density_known ? r.density_g_cc * 1000 : null),
  },
  { key: 'T_flame', label: 'Flame temperature', unit: 'K', decimals: 1, figure: (r) => r.chamber?.t_k },
  {
    key: 'cstar', label: 'Characteristic velocity c*', unit: 'm/s', decimals: 1,
    figure: (r) => (r.shifting?.cstar_ft_s > 0 ? r.shifting.cstar_ft_s * M_PER_FT : null),
  },
  { key: 'gamma', label: 'Ratio of specific heats', unit: '', decimals: 4, figure: (r) => r.chamber?.gamma },
  { key: 'gamma_gas', label: 'Ratio of specific heats, gas phase', unit: '', decimals: 4, figure: () => null },
  {
    key: 'M_gas_kg_per_kmol', label: 'Gas molecular weight', unit: 'kg/kmol', decimals: 3,
    figure: (r) => chamberTransport(r, 'gas_mol_weight'),
  },
  {
    key: 'condensed_mass_frac', label: 'Condensed mass fraction', unit: '', decimals: 4,
    figure: (r) => {
      const gas = chamberTransport(r, 'gas_mass_g');
      if (!(r.total_mass_g > 0) || gas === null || !Number.isFinite(gas)) return null;
      return Math.min(1, Math.max(0, 1 - gas / r.total_mass_g));
    },
  },
  {
    key: 'cp_gas', label: 'Gas specific heat', unit: 'J/(kg K)', decimals: 1,
    figure: (r) => chamberTransport(r, 'cp_gas_j_kg_k'),
  },
  // millipoise to pascal seconds
  { key: 'mu_gas', label: 'Gas viscosity', unit: 'Pa s', decimals: 8, figure: (r) => scaled(chamberTransport(r, 'viscosity_mp'), 1e-4) },
  { key: 'Pr', label: 'Prandtl number', unit: '', decimals: 4, figure: (r) => chamberTransport(r, 'prandtl') },
  // mW/(cm K) to W/(m K)
  {
    key: 'lambda_gas', label: 'Gas thermal conductivity', unit: 'W/(m K)', decimals: 5,
    figure: (r) => scaled(chamberTransport(r, 'conductivity_mw'), 0.1),
  },
  { key: 'T_surface', label: 'Burning surface temperature', unit: 'K', decimals: 1, figure: () => null },
  { key: 'T_initial', label: 'Grain temperature before firing', unit: 'K', decimals: 1, figure: () => null },
  { key: 'c_solid', label: 'Solid specific heat', unit: 'J/(kg K)', decimals: 1, figure: () => null },
  { key: 'k_solid', label: 'Solid thermal conductivity', unit: 'W/(m K)', decimals: 4, figure: () => null },
  { key: 'dH_surface', label: 'Heat of surface reaction', unit: 'J/kg', decimals: 1, figure: () => null },
  { key: 'surface_roughness_m', label: 'Burning surface roughness', unit: 'm', decimals: 6, figure: () => null },
  { key: 'temp_sensitivity_sigma_p_per_K', label: 'Temperature sensitivity', unit: '1/K', decimals: 5, figure: () => null },
];

// The gas properties Ombrel marks estimated when some product's transport data were estimated.
const GAS_ESTIMATED_KEYS = new Set(['mu_gas', 'Pr', 'cp_gas', 'M_gas_kg_per_kmol', 'condensed_mass_frac']);

const PROPERTY_GROUPS = [
  { title: 'Base', note: 'Every erosive-burning model needs these.', keys: ['rho_p', 'cstar'] },
  {
    title: 'Chamber gas',
    note: 'Ombrel computes all of these from the equilibrium solve and the NASA transport data.',
    keys: ['T_flame', 'gamma', 'gamma_gas', 'M_gas_kg_per_kmol', 'condensed_mass_frac', 'cp_gas', 'mu_gas', 'Pr', 'lambda_gas'],
  },
  {
    title: 'Solid thermal properties',
    note:
      'Nothing in a thermochemistry solve produces these: they describe the cured solid, not the gas it becomes. ' +
      'Lenoir-Robillard, Ma and King all need them.',
    keys: ['T_surface', 'c_solid', 'k_solid', 'dH_surface', 'surface_roughness_m'],
  },
  {
    title: 'Run conditions and corrections',
    note:
      'Grain temperature belongs to a firing, not to a propellant: Brakel asks for it when you predict, and Oskul ' +
      'records it per test. Ombrel publishes a value if you have one, as a suggested default.',
    keys: ['T_initial', 'temp_sensitivity_sigma_p_per_K'],
  },
];

const PROPERTY_HINTS = {
  rho_p:
    'Theoretical density from the ingredients. Pin the density you measured on a cast grain: weigh it and work out its volume.',
  T_flame: 'Chamber temperature from the equilibrium solve, at the chamber pressure set on this page.',
  cstar: 'Ideal shifting-equilibrium c*. A motor delivers less; the c* efficiency on this page carries that.',
  gamma: 'Chamber value for the whole mixture, condensed phase included.',
  gamma_gas:
    'The gas phase alone. Ombrel does not separate it; pin it if a model needs it, or if you want the Prandtl estimate it feeds.',
  M_gas_kg_per_kmol: 'The gas alone. The molecular weight on the Chamber & exit tab counts the condensed phase too.',
  condensed_mass_frac:
    'Fraction of the chamber products that is liquid or solid, by mass. Mass flux conventions turn on it.',
  cp_gas: 'Frozen, gas phase, at chamber conditions.',
  mu_gas: 'From the NASA transport data through the CEA mixture rules. Lenoir-Robillard and Mukunda-Paul both need it.',
  Pr: 'Frozen, gas phase. Lenoir-Robillard needs it.',
  lambda_gas:
    "From the same NASA transport data as the viscosity. Ma's model uses it; the shared contract also derives it as " +
    'mu x cp / Pr, and Ombrel checks the two agree.',
  T_surface:
    'Lenoir-Robillard needs it and nothing can calculate it. Take it from the literature for your propellant class: ' +
    'around 900 to 1000 K is usual for an AP composite.',
  T_initial: 'The temperature the grain was soaked to. 298.15 K is standard room conditions.',
  c_solid:
    'Of the cured propellant. Lenoir-Robillard needs it. Literature or DSC; 1200 to 1500 J/(kg K) covers most composites.',
  k_solid: "Ma's and King's models use it. Literature.",
  dH_surface: "King's model uses it. Literature.",
  surface_roughness_m:
    "Ma's model only, and optional: left empty it means a smooth surface. It has a very strong effect, so do not " +
    'enter a non-zero value without a test behind it.',
  temp_sensitivity_sigma_p_per_K:
    'How much the burn rate moves with grain temperature. Firings at two or more soak temperatures, or literature ' +
    'until you have them.',
};

// ---- Pins and their history ---------------------------------------------------------------------

// Keyed by text from recipe files, so neither map has a prototype: "__proto__" is an ordinary key.
export const pinned = Object.create(null); // property key -> the user's pin
export const pinHistory = Object.create(null); // property key -> earlier values, oldest first
// property key -> the figure last typed and refused, {text, value, needsReason}, shown in its row
// until a figure is accepted or the pins are cleared
const refusals = Object.create(null);

export function nowIso() {
  return new Date().toISOString().replace(/\.\d{3}Z$/, 'Z');
}

// Pins and history are plain JSON data.
export function copyOf(value) {
  return JSON.parse(JSON.stringify(value));
}

export function propDef(key) {
  return PROPERTIES.find((def) => def.key === key) ?? null;
}

export function computedValue(key) {
  const def = propDef(key);
  if (!def || !shared.lastResult) return null;
  const value = def.figure(shared.lastResult);
  return typeof value === 'number' && Number.isFinite(value) ? value : null;
}

// Some products' transport data were estimated, or the data cover too little of the gas.
export function gasEstimated() {
  const chamber = shared.lastResult?.transport?.chamber;
  if (!chamber) return false;
  const thinCoverage = typeof chamber.coverage === 'number' && chamber.coverage < 0.995;
  return thinCoverage || (Array.isArray(chamber.estimated) && chamber.estimated.length > 0);
}

export function computedProvenance(key) {
  return GAS_ESTIMATED_KEYS.has(key) && gasEstimated() ? 'estimated' : 'computed';
}

// The pin of a property when it holds a finite value; a document may carry anything.
export function pinOf(key) {
  const pin = Object.hasOwn(pinned, key) ? pinned[key] : null;
  return pin !== null && typeof pin === 'object' && Number.isFinite(pin.value) ? pin : null;
}

export function effective(key) {
  const def = propDef(key);
  if (!def) return null;
  const computed = computedValue(key);
  const pin = pinOf(key);
  if (pin) {
    return { value: pin.value, provenance: pin.provenance, source: pin.source, pinned: true, computed, unit: def.unit };
  }
  if (computed === null) return null;
  return {
    value: computed,
    provenance: computedProvenance(key),
    source: { kind: 'calculation', ref: SOLVE_SOURCE_REF, note: '' },
    pinned: false,
    computed,
    unit: def.unit,
  };
}

// Changes a pin. `patch` may hold value, provenance, source (some of its fields) and estimate (null
// drops it). `opts.record` false keeps the history out of a keystroke; `opts.render` false leaves the
// table alone while a box in it is being typed in.
export function pinProperty(key, patch, opts = {}) {
  const def = propDef(key);
  if (!def) return;
  const current = pinOf(key);
  const hasValue = Object.hasOwn(patch, 'value');
  if (opts.record !== false && hasValue && current && current.value !== patch.value) {
    recordHistory(key, current, Number.isFinite(patch.value) ? 'replaced' : 'cleared');
  }

  const start = current
    ? copyOf(current)
    : { value: NaN, unit: def.unit, provenance: 'literature', source: { kind: 'citation', ref: '', note: '' } };
  const pin = { ...start };
  if (hasValue) pin.value = patch.value;
  if (Object.hasOwn(patch, 'provenance')) pin.provenance = patch.provenance;
  pin.unit = def.unit;
  pin.updated = nowIso();
  const source = { ...(start.source !== null && typeof start.source === 'object' ? start.source : {}), ...(patch.source ?? {}) };
  source.kind = SOURCE_KIND[pin.provenance] ?? 'user';
  pin.source = source;
  if (Object.hasOwn(patch, 'estimate')) {
    if (patch.estimate) pin.estimate = copyOf(patch.estimate);
    else delete pin.estimate;
  }

  if (typeof pin.value === 'number' && Number.isFinite(pin.value)) pinned[key] = pin;
  else delete pinned[key];

  if (opts.render !== false) renderProperties();
  renderNotice();
}

function recordHistory(key, entry, why) {
  if (!entry || !Number.isFinite(entry.value)) return;
  const list = Object.hasOwn(pinHistory, key) && Array.isArray(pinHistory[key]) ? pinHistory[key] : [];
  const last = list.at(-1);
  const ref = (value) => value?.source?.ref ?? '';
  if (last && last.value === entry.value && last.provenance === entry.provenance && ref(last) === ref(entry)) return;
  list.push({ ...copyOf(entry), replaced: nowIso(), why });
  pinHistory[key] = list.slice(-HISTORY_KEEP);
}

// The entry becomes the value again and the current value takes its place in the history.
function restoreHistory(key, i) {
  const list = Object.hasOwn(pinHistory, key) ? pinHistory[key] : null;
  const entry = Array.isArray(list) ? list[i] : undefined;
  if (!entry) return;
  list.splice(i, 1);
  if (list.length === 0) delete pinHistory[key];
  const source = entry.source !== null && typeof entry.source === 'object' ? entry.source : {};
  pinProperty(key, {
    value: entry.value,
    provenance: entry.provenance,
    source: { ref: source.ref ?? '', note: source.note ?? '' },
    estimate: entry.estimate ?? null,
  });
}

export function clearPins() {
  for (const key of Object.keys(pinned)) delete pinned[key];
  for (const key of Object.keys(pinHistory)) delete pinHistory[key];
  for (const key of Object.keys(refusals)) delete refusals[key];
}

// ---- The weakest input --------------------------------------------------------------------------

// The weakest provenance of everything Ombrel would publish: the solve, the burn-rate law in force,
// estimated gas data and every pin. Null when nothing is published.
function provenanceFloor() {
  const collected = [];
  if (shared.lastResult) collected.push('computed');
  const law = callView('activeLaw');
  if (law?.provenance) collected.push(law.provenance);
  if (shared.lastResult && gasEstimated()) collected.push('estimated');
  for (const def of PROPERTIES) {
    const pin = pinOf(def.key);
    if (pin) collected.push(pin.provenance);
  }
  if (collected.length === 0) return null;
  return collected.reduce((floor, provenance) =>
    PROV_ORDER.indexOf(provenance) > PROV_ORDER.indexOf(floor) ? provenance : floor,
  );
}

export function floorIsFictitious() {
  const floor = provenanceFloor();
  return floor === 'synthetic' || floor === 'fictitious';
}

export function renderNotice() {
  const fictitious = floorIsFictitious();
  for (const id of ['notice-formulation', 'notice-export']) {
    const banner = $(id);
    if (!banner) continue;
    banner.textContent = NOTICE;
    banner.hidden = !fictitious;
  }
}

// The pinned properties as the shared propellant format publishes them, in table order.
export function propertyQuantities() {
  const quantities = {};
  for (const def of PROPERTIES) {
    const pin = pinOf(def.key);
    if (!pin) continue;
    const source = pin.source !== null && typeof pin.source === 'object' ? pin.source : {};
    const text = (value, fallback) => (typeof value === 'string' && value !== '' ? value : fallback);
    const quantity = {
      value: pin.value,
      unit: def.unit || '1',
      provenance: pin.provenance,
      source: { kind: text(source.kind, 'user'), ref: text(source.ref, ''), note: text(source.note, '') },
    };
    // A pin without a stamp goes without one: a stamp of the clock's would change the record's text on
    // every build, and with it the publication's fingerprint.
    if (text(pin.updated, '')) quantity.updated = pin.updated;
    const computed = computedValue(def.key);
    if (computed !== null) quantity.computed = computed;
    if (pin.estimate) quantity.estimate = copyOf(pin.estimate);
    quantities[def.key] = quantity;
  }
  return quantities;
}

// Very small and very large figures in exponent form with three decimals.
export function fmtProp(value, decimals) {
  return fmt(value, decimals, 3);
}

// ---- The field registry -------------------------------------------------------------------------

let fieldsState = null; // the answer of erosive_fields, or the failure's text

// What other views read of this one's state; they change it only through this module's functions.
export const fromProperties = Object.freeze({
  get fieldsState() {
    return fieldsState;
  },
});

export async function loadFieldRegistry() {
  try {
    fieldsState = await callCommand('erosive_fields');
  } catch (error) {
    fieldsState = { found: false, draft: false, path: '', error: errText(error) };
  }
  // The class-default estimate reads the registry.
  if (shared.lastResult) renderProperties();
  return fieldsState;
}

export function fieldDef(key) {
  const fields = fieldsState?.registry?.fields;
  if (!Array.isArray(fields)) return null;
  return fields.find((field) => field !== null && typeof field === 'object' && field.key === key) ?? null;
}

export function labelFor(key) {
  const label = fieldDef(key)?.label;
  if (typeof label === 'string' && label !== '') return label;
  return propDef(key)?.label ?? key;
}

// The physical bounds of a registry field in its own words ("greater than 0", "less than flame
// temperature"). `refValue` may give a referred field's value as text, shown after its name; null
// leaves that bound out.
export function physicalParts(physical, refValue = () => undefined) {
  if (physical === null || typeof physical !== 'object') return [];
  const parts = [];
  for (const [member, words] of [
    ['min', 'at least'],
    ['min_exclusive', 'greater than'],
    ['max', 'at most'],
    ['max_exclusive', 'less than'],
  ]) {
    if (typeof physical[member] === 'number' && Number.isFinite(physical[member])) {
      parts.push(`${words} ${fmt(physical[member], null, null)}`);
    }
  }
  for (const [member, words] of [
    ['min_exclusive_ref', 'greater than'],
    ['max_exclusive_ref', 'less than'],
  ]) {
    const ref = physical[member];
    if (typeof ref !== 'string' || ref === '') continue;
    const value = refValue(ref);
    if (value === null) continue;
    parts.push(`${words} ${labelFor(ref).toLowerCase()}${value === undefined ? '' : ` (${value})`}`);
  }
  return parts;
}

// Why a figure typed for a property cannot stand, by its registry field's limits, or null: outside
// the physical bounds it is impossible; outside the plausible range it needs a reason (a source).
function valueRefusal(key, value, reason) {
  const field = fieldDef(key);
  const limits = field && isObject(field.limits) ? field.limits : {};
  const physical = isObject(limits.physical) ? limits.physical : {};
  const number = (member) => (typeof physical[member] === 'number' && Number.isFinite(physical[member]) ? physical[member] : null);
  // A referred field counts only while it has a value: T_surface's ceiling is the flame temperature.
  const referred = (member) => {
    const ref = physical[member];
    const other = typeof ref === 'string' ? effective(ref) : null;
    return other && Number.isFinite(other.value) ? other : null;
  };
  const possible = [
    ['min', (bound) => value >= bound],
    ['min_exclusive', (bound) => value > bound],
    ['max', (bound) => value <= bound],
    ['max_exclusive', (bound) => value < bound],
  ].every(([member, holds]) => number(member) === null || holds(number(member)));
  const below = referred('min_exclusive_ref');
  const above = referred('max_exclusive_ref');
  if (!possible || (below && !(value > below.value)) || (above && !(value < above.value))) {
    const parts = physicalParts(physical, (ref) => {
      const other = effective(ref);
      if (!other || !Number.isFinite(other.value)) return null;
      const unit = propDef(ref)?.unit;
      return `${fmtProp(other.value, propDef(ref)?.decimals ?? 4)}${unit ? ` ${unit}` : ''}`;
    });
    return {
      text: `${labelFor(key)} must be ${parts.join(', ')}. Outside this the value is impossible and Ombrel will not accept it.`,
      needsReason: false,
    };
  }
  const plausible = limits.plausible;
  if (!Array.isArray(plausible) || plausible.length !== 2 || !plausible.every((bound) => typeof bound === 'number')) return null;
  const [low, high] = plausible;
  if ((value >= low && value <= high) || (typeof reason === 'string' && reason.trim() !== '')) return null;
  const unit = typeof field.unit_si === 'string' && field.unit_si !== '-' && field.unit_si !== '' ? ` ${field.unit_si}` : '';
  return {
    text:
      `${labelFor(key)}: ${String(value)}${unit} is outside the plausible ${String(low)} to ${String(high)}${unit}. ` +
      'Ombrel refuses it unless you give a reason: write it in the source box.',
    needsReason: true,
  };
}

export function draftNote() {
  if (!fieldsState?.draft) return null;
  return el(
    'p',
    { class: 'small draft-note' },
    "Labels, limits and typical ranges here come from the copy of Brakel's field registry that ships with Ombrel, " +
      'because Brakel has not published one on this computer. Install or run Brakel and this page follows its file instead.',
  );
}

// ---- The tab ------------------------------------------------------------------------------------

// Redraws a container and puts the focus back on the control of the same name, caret included, so a
// redraw never takes away the control the user is in or has just moved to.
export function redrawKeepingFocus(container, draw) {
  const focused = document.activeElement;
  const name = focused && container.contains(focused) ? focused.getAttribute('aria-label') : null;
  let selection = null;
  try {
    selection = [focused.selectionStart, focused.selectionEnd];
  } catch {
    // A number box has no caret to ask about.
  }
  draw();
  if (!name) return;
  const again = [...container.querySelectorAll('[aria-label]')].find((node) => node.getAttribute('aria-label') === name);
  if (!again) return;
  again.focus();
  try {
    if (selection && selection[0] !== null) again.setSelectionRange(...selection);
  } catch {
    // As above.
  }
}

// A finished edit redraws once the focus has gone where the user sent it (Tab, a click on the next box):
// redrawing inside the change event would pull the focus out of the page.
const pendingRedraws = new Map();

export function redrawSoon(draw) {
  clearTimeout(pendingRedraws.get(draw));
  pendingRedraws.set(
    draw,
    setTimeout(() => {
      pendingRedraws.delete(draw);
      draw();
    }, 0),
  );
}

const PROPERTIES_INTRO =
  'What Ombrel publishes for a burn rate or erosive burning model, in the units the shared Velmora format uses. ' +
  'Values with nothing in the Ombrel column cannot be calculated from a formulation: pin them from the literature ' +
  'or from your own measurements, or press Estimate where one is offered. Pinning changes nothing in the results ' +
  'above; it changes what leaves Ombrel. ';

export function provenanceBadge(provenance, title) {
  return el('span', { class: `prov prov-${provenance}`, title }, PROV_LABEL[provenance] ?? String(provenance));
}

export function renderProperties() {
  const panel = $('panel-properties');
  if (!panel) return;
  if (!shared.lastResult) {
    panel.replaceChildren(el('p', { class: 'muted' }, 'Solve a recipe to see its properties.'));
    return;
  }

  const grouped = new Set(PROPERTY_GROUPS.flatMap((group) => group.keys));
  const others = PROPERTIES.filter((def) => !grouped.has(def.key)).map((def) => def.key);
  const groups = others.length ? [...PROPERTY_GROUPS, { title: 'Other', note: '', keys: others }] : PROPERTY_GROUPS;

  const head = el(
    'tr',
    {},
    ...['Property', 'Ombrel', 'Your value', 'Unit', 'Where it came from', 'Source'].map((text, i) =>
      el('th', i === 1 || i === 2 ? { class: 'num' } : {}, text),
    ),
  );
  const body = [];
  for (const group of groups) {
    body.push(
      el(
        'tr',
        { class: 'group' },
        el('td', { colspan: '6' }, group.title, group.note ? el('span', { class: 'sub' }, ` ${group.note}`) : null),
      ),
    );
    for (const key of group.keys) {
      const def = propDef(key);
      if (def) body.push(propertyRow(def));
    }
  }

  const floor = provenanceFloor();
  const floorLine = floor
    ? el(
        'p',
        { id: 'property-floor' },
        `Weakest input: ${(PROV_LABEL[floor] ?? String(floor)).toLowerCase()}. ` +
          'A prediction built on this propellant is worth no more than that.',
        floorIsFictitious() ? ' ' : null,
        floorIsFictitious() ? el('strong', {}, NOTICE) : null,
      )
    : null;

  redrawKeepingFocus(panel, () => {
    panel.replaceChildren(
      el('p', { class: 'small' }, PROPERTIES_INTRO, helpLink('help-properties')),
      el('table', { class: 'results-table props' }, el('thead', {}, head), el('tbody', {}, ...body)),
      el('div', { id: 'readiness' }),
      floorLine,
    );
    callView('renderReadiness');
  });
}

export function propertyRow(def) {
  const key = def.key;
  const pin = pinOf(key);
  const figure = computedValue(key);
  const shown = effective(key);

  const provenanceSelect = el('select', {
    title: "Where your figure came from. Ombrel never lets a value you typed call itself computed or fitted.",
    'aria-label': `Where your value for ${def.label} came from`,
  });
  const sourceBox = el('input', {
    type: 'text',
    class: 'prop-source',
    spellcheck: 'false',
    title: 'The citation, the tests it came from, or why you chose it. It travels with the value.',
    'aria-label': `Source of your value for ${def.label}`,
  });
  const valueBox = el('input', {
    type: 'number',
    step: 'any',
    class: 'prop-value pin-value num',
    placeholder: figure === null ? 'none' : '',
    title: 'Your own figure for this property. Left empty, Ombrel publishes its own where it has one.',
    'aria-label': `Your value for ${def.label}`,
  });
  valueBox.value = pin ? String(pin.value) : '';
  // A figure outside the plausible range waits in the box for its reason.
  if (refusals[key]?.needsReason) valueBox.value = String(refusals[key].value);
  const refusedHolder = el('div', {});
  const showRefusal = () =>
    refusedHolder.replaceChildren(
      ...(refusals[key] ? [el('p', { class: 'error small prop-refused', role: 'alert' }, refusals[key].text)] : []),
    );
  showRefusal();

  // The controls that only mean something while a pin exists.
  const showPin = (current) => {
    const provenances = [...PIN_PROV];
    // A value Ombrel or a fit worked out keeps its word until the user picks another.
    if (current && (current.provenance === 'computed' || current.provenance === 'fitted')) {
      provenances.unshift(current.provenance);
    }
    provenanceSelect.replaceChildren(...provenances.map((name) => el('option', { value: name }, PROV_LABEL[name])));
    // Without a pin the pulldown shows nothing rather than a word no value carries.
    provenanceSelect.value = current && provenances.includes(current.provenance) ? current.provenance : '';
    provenanceSelect.disabled = !current;
    const awaitsReason = refusals[key]?.needsReason === true;
    sourceBox.disabled = !current && !awaitsReason;
    sourceBox.placeholder = current || awaitsReason ? 'citation, test IDs or why' : '';
    if (!awaitsReason || current) sourceBox.value = typeof current?.source?.ref === 'string' ? current.source.ref : '';
  };
  showPin(pin);

  // One edit of the value box: from the focus (or first keystroke) to the change.
  let start;
  const beginEdit = () => {
    if (start === undefined) start = pinOf(key) ? copyOf(pinOf(key)) : null;
  };
  valueBox.addEventListener('focus', () => {
    start = undefined;
    beginEdit();
  });
  // What a typed figure is pinned with. It keeps the word and the source of the user's own figure it
  // replaces, but nothing of an offer's: a figure typed over an estimate is the user's, not the
  // estimator's, and never claims to be worked out or fitted.
  const typedPatch = (value) => {
    const current = pinOf(key);
    const overOffer = callView('madeByEstimate', key, start) === true;
    let provenance = overOffer ? 'literature' : (current?.provenance ?? start?.provenance);
    if (!provenance || provenance === 'computed' || provenance === 'fitted') provenance = 'literature';
    const patch = { value, provenance, estimate: null };
    if (overOffer) patch.source = { ref: '', note: '' };
    else if (!current && start?.source) patch.source = copyOf(start.source);
    return patch;
  };
  valueBox.addEventListener('input', () => {
    beginEdit();
    const text = valueBox.value.trim();
    const value = text === '' ? NaN : Number(text);
    delete refusals[key];
    if (Number.isFinite(value)) {
      // The user's own source is a reason; an offer's words are not.
      const base = pinOf(key) ?? start;
      const reason = callView('madeByEstimate', key, base) === true ? '' : base?.source?.ref;
      const refusal = valueRefusal(key, value, reason);
      if (refusal) {
        refusals[key] = { ...refusal, value };
        showRefusal();
        showPin(pinOf(key));
        return;
      }
    }
    showRefusal();
    pinProperty(key, typedPatch(value), { record: false, render: false });
    showPin(pinOf(key));
  });
  valueBox.addEventListener('change', () => {
    const before = start;
    start = undefined;
    // A refused figure leaves the pin as it was before the edit, whatever was typed on the way.
    if (refusals[key]) {
      if (before) pinned[key] = before;
      else delete pinned[key];
      renderNotice();
    }
    const now = pinOf(key);
    if (before && Number.isFinite(before.value) && (!now || now.value !== before.value)) {
      recordHistory(key, before, now ? 'replaced' : 'cleared');
    }
    redrawSoon(renderProperties);
  });

  provenanceSelect.addEventListener('change', () => pinProperty(key, { provenance: provenanceSelect.value }));
  sourceBox.addEventListener('input', () => {
    const waiting = refusals[key];
    if (waiting?.needsReason && sourceBox.value.trim() !== '') {
      // The reason lets the figure outside the plausible range stand.
      delete refusals[key];
      beginEdit();
      const patch = typedPatch(waiting.value);
      patch.source = { ...(patch.source ?? {}), ref: sourceBox.value };
      pinProperty(key, patch, { render: false });
      start = undefined;
      showRefusal();
      showPin(pinOf(key));
      return;
    }
    pinProperty(key, { source: { ref: sourceBox.value } }, { record: false, render: false });
  });
  sourceBox.addEventListener('change', () => redrawSoon(renderProperties));

  return el(
    'tr',
    { class: pin ? 'prop-row pinned' : 'prop-row', 'data-key': key },
    el('td', { title: PROPERTY_HINTS[key] ?? '' }, def.label),
    el('td', { class: 'num' }, figure === null ? '—' : fmtProp(figure, def.decimals)),
    el('td', { class: 'num' }, valueBox, estimateOffer(def), refusedHolder),
    el('td', { class: 'unit' }, def.unit || '–'),
    el('td', {}, ...whereFrom(def, shown, pin, figure), el('div', { class: 'prop-prov' }, provenanceSelect)),
    el('td', {}, sourceBox, historyNote(def)),
  );
}

// The estimator's button beside a property's box, or null when no estimator offers a figure.
function estimateOffer(def) {
  const offer = callView('estimatorFor', def.key);
  if (!offer) return null;
  return el(
    'button',
    {
      class: 'link-btn estimate',
      title: offer.why,
      'aria-label': `${offer.label} for ${def.label}`,
      onclick: () => callView('applyEstimate', def.key),
    },
    offer.label,
  );
}

// Where the figure in use came from: the provenance badge, Ombrel's own figure under a pinned one, and
// how much of the mix an estimate covers.
function whereFrom(def, shown, pin, figure) {
  if (!shown) return [el('span', { class: 'muted' }, 'not available')];
  const where = [
    provenanceBadge(shown.provenance, shown.pinned ? "Your figure, published over Ombrel's." : 'Ombrel worked this out.'),
  ];
  if (shown.pinned && figure !== null) where.push(el('div', { class: 'small' }, `Ombrel: ${fmtProp(figure, def.decimals)}`));
  const coverage = pin?.estimate?.mass_coverage;
  if (typeof coverage === 'number' && Number.isFinite(coverage)) {
    where.push(el('div', { class: 'small' }, `estimate covers ${fmt(coverage * 100, 1)}% of the mix`));
  }
  return where;
}

// The earlier values of a property, newest first, each with Restore; null when there are none.
export function historyNote(def) {
  const list = Object.hasOwn(pinHistory, def.key) ? pinHistory[def.key] : null;
  if (!Array.isArray(list) || list.length === 0) return null;
  const unit = def.unit ? ` ${def.unit}` : '';
  const items = [];
  for (let i = list.length - 1; i >= 0; i--) {
    const entry = list[i];
    const ref = typeof entry.source?.ref === 'string' && entry.source.ref !== '' ? ` · ${entry.source.ref}` : '';
    const label = PROV_LABEL[entry.provenance] ?? String(entry.provenance ?? '');
    items.push(
      el(
        'li',
        {},
        `${fmtProp(entry.value, def.decimals)}${unit} · ${label}${ref} `,
        el('span', { class: 'small' }, `${entry.why ?? ''} ${String(entry.replaced ?? '').slice(0, 10)}`.trim()),
        ' ',
        el(
          'button',
          {
            class: 'link-btn',
            title: 'Make this the value again. The current one is kept here.',
            onclick: () => {
              restoreHistory(def.key, i);
              callView('refreshWorkbench');
            },
          },
          'Restore',
        ),
      ),
    );
  }
  const count = list.length;
  return el(
    'details',
    { class: 'prop-history', title: 'Values this property held before. Restoring one puts the current value here in its place.' },
    el('summary', {}, `${count} earlier ${count === 1 ? 'value' : 'values'}`),
    el('ul', {}, ...items),
  );
}
