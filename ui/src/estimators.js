// Estimates of properties a formulation cannot give: offered beside a property, applied only when the
// user presses the offer, and then pinned like a typed figure. Each either mass-weights cited
// ingredient data, rearranges figures the solve already gave, or takes the middle of the shared field
// registry's typical band for the propellant's class. Nothing here keeps state: every call reads the
// recipe, the last solve and the field registry as they are.

import { shared } from './store.js';
import { activeItems, fmt, plainFigure } from './frame.js';
import { ingLabel } from './formulation.js';
import { computedProvenance, computedValue, fieldDef, fmtProp, fromProperties, pinProperty } from './properties.js';
import { isObject } from './recipe.js';

const CLASS_LABEL = {
  ap_composite: 'AP composite',
  kn_sugar: 'KN-sugar',
  unknown: 'neither an AP composite nor a KN-sugar propellant',
};

// A propellant class as people read it: the shared field registry's name for the code first, then the
// page's own words, and the code itself only when neither knows it.
export function className(code) {
  const named = fromProperties.fieldsState?.registry?.classes;
  if (named && typeof named === 'object' && Object.hasOwn(named, code) && typeof named[code] === 'string' && named[code] !== '') {
    return named[code];
  }
  return Object.hasOwn(CLASS_LABEL, code) ? CLASS_LABEL[code] : String(code);
}

// A text of the readiness rules with the class codes in it given as names, in one pass, so a name is
// never looked at again.
export function withClassNames(text) {
  const named = fromProperties.fieldsState?.registry?.classes;
  const codes = [...new Set([...Object.keys(CLASS_LABEL), ...(named && typeof named === 'object' ? Object.keys(named) : [])])]
    .filter((code) => code !== 'unknown' && code !== '')
    .sort((a, b) => b.length - a.length);
  if (codes.length === 0) return String(text);
  const escaped = codes.map((code) => code.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'));
  const pattern = new RegExp(`(?<![\\w-])(?:${escaped.join('|')})(?![\\w-])`, 'g');
  return String(text).replace(pattern, (code) => className(code));
}

// An oxidizer share from which a mix counts as that oxidizer's class.
const CLASS_SHARE = 0.3;
const SUGAR_WORDS = ['SORBITOL', 'SUCROSE', 'DEXTROSE', 'GLUCOSE', 'FRUCTOSE', 'XYLITOL', 'ERYTHRITOL', 'MANNITOL'];
// The share of the mix above which missing figures no longer keep a mass-weighted value from counting
// as computed.
const FULL_COVERAGE = 0.9999;
// The spread between the derived and the direct conductivity that the shared contract accepts.
const CONDUCTIVITY_AGREEMENT = 0.05;
const CP_REFERENCE_K = 298.15;

// The source references the offers write, by property key; a pin carrying one came from an offer.
const OFFER_REFS = {
  c_solid: 'Mass-weighted ingredient specific heats at 298.15 K (NASA CEA condensed-phase data)',
  lambda_gas: 'mu x cp / Pr from the chamber transport properties',
  rho_p: '95% of theoretical density',
  surface_roughness_m: 'Default: smooth surface',
};
const classDefaultRef = (words) => `${words} class default from the shared field registry`;

export function propellantClass() {
  const lines = activeItems();
  const total = lines.reduce((sum, line) => sum + line.grams, 0);
  if (!(total > 0)) return 'unknown';
  let ap = 0;
  let kn = 0;
  let sugar = 0;
  for (const line of lines) {
    const ingredient = shared.byId.get(line.index);
    if (!ingredient) continue;
    const name = String(ingredient.name ?? '').toUpperCase();
    const formula = String(ingredient.formula ?? '').toUpperCase();
    if (name.includes('AMMONIUM PERCHLORATE') || formula === 'CL H4 N O4') ap += line.grams;
    else if (name.includes('POTASSIUM NITRATE') || formula === 'K N O3') kn += line.grams;
    if (SUGAR_WORDS.some((word) => name.includes(word))) sugar += line.grams;
  }
  if (ap / total >= CLASS_SHARE) return 'ap_composite';
  if (kn / total >= CLASS_SHARE && sugar > 0) return 'kn_sugar';
  return 'unknown';
}

// A registry value as the page's script reads a number: text holding a number is that number, null
// and blank text are 0, true is 1; anything absent or structured is no number.
export function registryNumber(value) {
  if (typeof value === 'number') return value;
  if (value === null || value === false) return 0;
  if (value === true) return 1;
  if (typeof value === 'string') return value.trim() === '' ? 0 : Number(value);
  return NaN;
}

// [low, high] of a field's typical band for a class, from the list form or the map keyed by class.
export function typicalBand(entry, propellantClassName) {
  const typical = entry?.limits?.typical_by_class;
  if (!typical || typeof typical !== 'object') return null;
  let band;
  if (Array.isArray(typical)) {
    band = typical.find((item) => isObject(item) && item.class === propellantClassName);
  } else if (Object.hasOwn(typical, propellantClassName)) {
    band = typical[propellantClassName];
  }
  if (band === null || typeof band !== 'object') return null;
  const [low, high] = (Array.isArray(band) ? [band[0], band[1]] : [band.low, band.high]).map(registryNumber);
  return Number.isFinite(low) && Number.isFinite(high) ? [low, high] : null;
}

// The solid's specific heat weighted by mass over the ingredients that have a figure.
function estimateCSolid() {
  const lines = activeItems();
  const total = lines.reduce((sum, line) => sum + line.grams, 0);
  if (!(total > 0)) return null;
  const withoutValue = [];
  const uncited = [];
  let covered = 0;
  let weighted = 0;
  for (const line of lines) {
    const ingredient = shared.byId.get(line.index);
    const label = ingLabel(line.index);
    const figure = ingredient?.cp_solid_j_kg_k;
    if (typeof figure !== 'number' || !Number.isFinite(figure)) {
      withoutValue.push(label);
      continue;
    }
    const cited = typeof ingredient.cp_solid_source === 'string' && ingredient.cp_solid_source.trim() !== '';
    if (!cited) uncited.push(label);
    covered += line.grams;
    weighted += line.grams * figure;
  }
  if (covered === 0) return null;

  const coverage = covered / total;
  const pct = fmt(100 * coverage, 1);
  const gaps = [];
  if (withoutValue.length) {
    const n = withoutValue.length;
    gaps.push(`${n} ${n === 1 ? 'ingredient has' : 'ingredients have'} no cited value (${withoutValue.join(', ')})`);
  }
  if (uncited.length) {
    const n = uncited.length;
    gaps.push(n === 1 ? '1 value carries no citation' : `${n} values carry no citation`);
  }
  const lead = `Mass-weighted from the ingredients' own specific heats at 298.15 K, covering ${pct}% of the mix by mass.`;
  return {
    label: 'Estimate',
    value: weighted / covered,
    provenance: coverage > FULL_COVERAGE && uncited.length === 0 ? 'computed' : 'estimated',
    why: gaps.length
      ? `${lead} ${gaps.join('; ')}, so the result is an estimate rather than a calculation.`
      : `${lead} Every ingredient has a cited value, so this counts as computed.`,
    source: {
      kind: 'calculation',
      ref: OFFER_REFS.c_solid,
      note: `Covers ${pct}% of the mix by mass.${withoutValue.length ? ` No value for: ${withoutValue.join(', ')}.` : ''}`,
    },
    detail: {
      method: 'ingredient_cp_mass_weighted',
      at_temperature_K: CP_REFERENCE_K,
      mass_coverage: Math.round(coverage * 1e6) / 1e6,
      every_ingredient_cited: withoutValue.length === 0 && uncited.length === 0,
      uncited_ingredients: uncited,
      ingredients_without_a_value: withoutValue,
    },
  };
}

// The middle of the registry's typical band for the recipe's class; the band's own class_default is
// not consulted, so the offer is the same for every registry that states the same band.
function classDefaultEstimator(key) {
  const entry = fieldDef(key);
  const propellant = propellantClass();
  if (!entry || propellant === 'unknown') return null;
  const band = typicalBand(entry, propellant);
  if (!band) return null;
  const [low, high] = band;
  const words = className(propellant);
  const unit = typeof entry.unit_si === 'string' ? entry.unit_si : '';
  return {
    label: `Use the ${words} default`,
    value: (low + high) / 2,
    provenance: 'estimated',
    why:
      `The middle of the ${words} range, ${plainFigure(low)} to ${plainFigure(high)} ${unit}, from the shared field registry.` +
      ' It is a class default, not a measurement of your propellant, and the result is only as good as that.',
    source: { kind: 'citation', ref: classDefaultRef(words), note: '' },
  };
}

// mu x cp / Pr, checked against Ombrel's own conductivity from the NASA data.
function conductivityEstimate() {
  const mu = computedValue('mu_gas');
  const cp = computedValue('cp_gas');
  const prandtl = computedValue('Pr');
  if (!(mu > 0 && cp > 0 && prandtl > 0)) return null;
  const derived = (mu * cp) / prandtl;
  const direct = computedValue('lambda_gas');
  let why = `mu x cp / Pr = ${fmtProp(derived, 5)} W/(m K).`;
  if (direct > 0) {
    const spread = Math.abs(derived - direct) / direct;
    why +=
      ` Ombrel's own figure from the NASA conductivity data is ${fmtProp(direct, 5)}, a difference of ` +
      `${fmt(100 * spread, 1)}%.`;
    why +=
      spread > CONDUCTIVITY_AGREEMENT
        ? ' That is more than the 5% the shared contract expects, so the two disagree and one of them is wrong.'
        : ' The two agree.';
  }
  return {
    label: 'Derive from mu, cp and Pr',
    value: derived,
    provenance: computedProvenance('mu_gas'),
    why,
    source: { kind: 'calculation', ref: OFFER_REFS.lambda_gas, note: '' },
  };
}

function densityEstimate() {
  const theoretical = computedValue('rho_p');
  if (!(theoretical > 0)) return null;
  return {
    label: 'Estimate at 95% of theoretical',
    value: 0.95 * theoretical,
    provenance: 'estimated',
    why:
      '95% of the theoretical density, the usual starting figure for a hand-cast grain. Replace it the moment you ' +
      'weigh and measure one: this is the density every mass flux is computed from.',
    source: { kind: 'calculation', ref: OFFER_REFS.rho_p, note: 'Placeholder until a cast grain is measured.' },
  };
}

const SMOOTH_SURFACE = {
  label: 'Smooth (0)',
  value: 0,
  provenance: 'estimated',
  why:
    "Zero means a smooth surface, which is what Ma's model assumes unless you tell it otherwise. There is no " +
    "practical hobby measurement of burning-surface roughness, and the model is more sensitive to it than to " +
    'anything else: a tenth of a millimetre is enough to change the answer severalfold. Leave it empty unless a ' +
    'test backs a different number.',
  source: { kind: 'calculation', ref: OFFER_REFS.surface_roughness_m, note: '' },
};

export function estimatorFor(key) {
  switch (key) {
    case 'c_solid':
      return estimateCSolid();
    case 'lambda_gas':
      return conductivityEstimate();
    case 'rho_p':
      return densityEstimate();
    case 'surface_roughness_m':
      return { ...SMOOTH_SURFACE, source: { ...SMOOTH_SURFACE.source } };
    case 'T_surface':
      return classDefaultEstimator(key);
    default:
      return null;
  }
}

// Works the offer out again and pins it as a typed value would be: into the history, with its detail
// or without any detail an earlier estimate left.
export function applyEstimate(key) {
  const offer = estimatorFor(key);
  if (!offer) return;
  pinProperty(key, { value: offer.value, provenance: offer.provenance, source: offer.source, estimate: offer.detail ?? null });
}

// Whether a pin holds an offer as it was applied: its estimate detail, or the source an offer writes.
// A figure typed over it is then the user's own, and keeps nothing of the offer's words.
export function madeByEstimate(key, pin) {
  if (!pin || typeof pin !== 'object') return false;
  if (pin.estimate) return true;
  const ref = pin.source?.ref;
  if (typeof ref !== 'string' || ref === '') return false;
  if (Object.hasOwn(OFFER_REFS, key) && ref === OFFER_REFS[key]) return true;
  return key === 'T_surface' && Object.values(CLASS_LABEL).some((words) => ref === classDefaultRef(words));
}
