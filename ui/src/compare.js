// The Compare view: up to four solved recipes side by side, each a snapshot taken when it was added,
// with every other column's difference from the reference column, and the fitted burn-rate laws the
// recipes brought along. Snapshots keep psi, ft/s and in/s; only the display follows the unit system.

import { onChange, shared } from './store.js';
import {
  $, MM_PER_IN, PSI_PER_MPA, U, activeItems, delivered, el, fmt, pcPsi, pePsi, showView, totalGrams,
} from './frame.js';
import { gasYield, impetus, smokeName } from './readings.js';
import { cssVar, displayName, ingName } from './formulation.js';
import { burn } from './burn.js';
import { a_to_si } from './laws.js';

const COMPARE_LIMIT = 4;

let compare = []; // the columns, in the order they were added
let compareRef = 0; // the position of the reference column

// The Burn Rate page's live fit as a column carries it, or null.
function compareBurn() {
  const fit = burn.fit;
  if (!fit) return null;
  const pressures = burn.derived.filter((entry) => entry?.ok).map((entry) => entry.pressure_psi);
  return {
    a: fit.a,
    n: fit.n,
    r_squared: fit.r_squared,
    tests_used: fit.tests_used,
    estimated_eff: Number.isFinite(fit.estimated_eff) ? fit.estimated_eff : null,
    min_psi: Math.min(...pressures),
    max_psi: Math.max(...pressures),
  };
}

function showCompareError(message) {
  const line = $('compare-error');
  line.textContent = message ?? '';
  line.hidden = !message;
}

function addToCompare() {
  if (!shared.lastResult) {
    showCompareError('Solve a recipe on the Formulation page first.');
    return false;
  }
  if (compare.length >= COMPARE_LIMIT) {
    showCompareError('Compare holds four recipes. Remove one first.');
    return false;
  }
  const total = totalGrams();
  const name = ($('recipe-name')?.value ?? '').trim();
  const column = {
    items: activeItems().map((line) => ({ pct: (100 * line.grams) / total, name: ingName(line.index) })),
    pc: pcPsi(),
    pe: pePsi(),
    delivered: delivered(),
    burn: compareBurn(),
    result: shared.lastResult,
  };
  // The same mix at the same conditions, whatever its name, would only repeat a column.
  const sameness = JSON.stringify(column);
  const twin = compare.find((other) => other.sameness === sameness);
  if (twin) {
    showCompareError(`${twin.name} is already in Compare: the same mix at the same conditions.`);
    return false;
  }
  showCompareError('');
  compare.push({ name: name || unnamedColumn(), ...column, sameness });
  return true;
}

// "Recipe N" for a column without a name, N one above the highest such number in Compare, so no two
// columns share a number while either is there.
function unnamedColumn() {
  const numbers = compare.map((column) => /^Recipe (\d+)$/.exec(column.name)).filter(Boolean).map((match) => Number(match[1]));
  return `Recipe ${Math.max(0, ...numbers) + 1}`;
}

// The second line of a numeric cell: the difference from the reference, or null when there is none.
function compareDiff(value, reference, decimals) {
  if (!Number.isFinite(value) || !Number.isFinite(reference) || reference === 0) return null;
  const diff = value - reference;
  const sign = diff > 0 ? '+' : diff < 0 ? '−' : '±';
  return `${sign}${fmt(Math.abs(diff), decimals)} (${sign}${fmt((100 * Math.abs(diff)) / Math.abs(reference), 1)}%)`;
}

// The reference stays on its recipe; a removed reference passes to the column that takes its place, or
// to the new last one.
function removeFromCompare(at) {
  compare.splice(at, 1);
  if (compareRef > at) compareRef -= 1;
  else if (compareRef === at && compareRef >= compare.length) compareRef = Math.max(0, compare.length - 1);
  renderCompare();
}

// The table's rows: groups of {label, value(column) -> number | text, decimals | 'text'}.
function compareRows(reference) {
  const si = U.si();
  const V = U.V();
  const anyDelivered = compare.some((column) => column.delivered?.active);
  const anyBurn = compare.some((column) => column.burn);
  const density = (result) => (result.density_known ? result.density_g_cc : NaN);
  const pressureText = (psi, decimals) => `${fmt(U.p(psi), U.pd(decimals))} ${U.P()}`;
  const performance = [
    { label: 'Isp shifting (s)', value: (c) => c.result.shifting?.isp_s, decimals: 1 },
    { label: 'Isp frozen (s)', value: (c) => c.result.frozen?.isp_s, decimals: 1 },
    { label: 'Isp frozen at throat (s)', value: (c) => c.result.frozen_at_throat?.isp_s, decimals: 1 },
  ];
  if (anyDelivered) {
    performance.push(
      { label: 'Delivered Isp (s)', value: (c) => c.result.shifting?.isp_s * c.delivered.isp, decimals: 1 },
      { label: `Delivered c* (${V})`, value: (c) => U.v(c.result.shifting?.cstar_ft_s * c.delivered.cstar), decimals: 0 },
      { label: 'Efficiency: c* × nozzle (%)', value: (c) => c.delivered.isp * 100, decimals: 1 },
    );
  }
  performance.push(
    { label: `c* shifting (${V})`, value: (c) => U.v(c.result.shifting?.cstar_ft_s), decimals: 0 },
    { label: 'Density (g/cc)', value: (c) => density(c.result), decimals: 4 },
    { label: 'Density impulse (s·g/cc)', value: (c) => c.result.shifting?.isp_s * density(c.result), decimals: 1 },
  );
  const groups = [
    ['Performance', performance],
    ['Chamber & exit', [
      { label: 'Chamber → exit pressure', value: (c) => `${pressureText(c.pc, 0)} → ${pressureText(c.pe, 1)}`, decimals: 'text' },
      { label: 'Chamber temperature (K)', value: (c) => c.result.chamber?.t_k, decimals: 0 },
      { label: 'Gamma (chamber)', value: (c) => c.result.chamber?.gamma, decimals: 4 },
      { label: 'Molecular weight, chamber (g/mol)', value: (c) => c.result.chamber?.mol_weight, decimals: 3 },
      { label: 'Gamma (exit)', value: (c) => c.result.exhaust?.gamma, decimals: 4 },
      { label: 'Molecular weight, exit (g/mol)', value: (c) => c.result.exhaust?.mol_weight, decimals: 3 },
      { label: 'Exit temperature (K)', value: (c) => c.result.exhaust?.t_k, decimals: 0 },
      { label: 'Optimum expansion ratio', value: (c) => c.result.shifting?.opt_expansion, decimals: 2 },
    ]],
    ['Mixture & gas', [
      { label: 'Oxygen balance (%)', value: (c) => c.result.balance?.oxygen_balance_pct, decimals: 1 },
      { label: 'Equivalence ratio', value: (c) => c.result.balance?.equivalence_ratio ?? NaN, decimals: 3 },
      { label: 'Gas yield, chamber (mol/g)', value: (c) => (c.result.chamber ? gasYield(c.result, c.result.chamber) : NaN), decimals: 4 },
      { label: 'Specific force (J/g)', value: (c) => (c.result.chamber ? impetus(c.result, c.result.chamber) : NaN), decimals: 0 },
    ]],
    ['Transport', [
      { label: 'Viscosity, chamber (millipoise)', value: (c) => c.result.transport?.chamber?.viscosity_mp, decimals: 4 },
      { label: 'Conductivity, chamber (mW/cm·K)', value: (c) => c.result.transport?.chamber?.conductivity_mw, decimals: 3 },
      { label: 'Prandtl number, chamber', value: (c) => c.result.transport?.chamber?.prandtl, decimals: 4 },
      { label: 'Viscosity, throat (millipoise)', value: (c) => c.result.transport?.throat?.viscosity_mp, decimals: 4 },
      { label: 'Prandtl number, throat', value: (c) => c.result.transport?.throat?.prandtl, decimals: 4 },
    ]],
    ['Smoke', [
      { label: 'Smoke', value: (c) => smokeName(c.result.appearance) ?? '—', decimals: 'text' },
      { label: 'Particles in exhaust (% by mass)', value: (c) => c.result.appearance?.condensed_wt, decimals: 1 },
      { label: 'Hydrogen chloride in exhaust (% by mass)', value: (c) => c.result.appearance?.hcl_wt, decimals: 1 },
      { label: 'Condensed in exhaust (mol)', value: (c) => c.result.exhaust?.condensed_moles, decimals: 4 },
    ]],
  ];
  if (anyBurn) {
    const at = reference.pc;
    const rateDecimals = si ? 3 : 4;
    groups.push(['Burn rate', [
      {
        label: `Burn rate at ${pressureText(at, 0)} (${si ? 'mm' : 'in'}/s)`,
        value: (c) => (c.burn ? c.burn.a * at ** c.burn.n * (si ? MM_PER_IN : 1) : NaN),
        decimals: rateDecimals,
      },
      { label: 'Burn rate exponent n', value: (c) => c.burn?.n ?? NaN, decimals: 3 },
      {
        label: si ? 'Burn rate coefficient a (mm/s, MPa)' : 'Burn rate coefficient a (in/s, psi)',
        value: (c) => (c.burn ? (si ? a_to_si(c.burn.a, c.burn.n) : c.burn.a) : NaN),
        decimals: si ? 3 : 5,
      },
      { label: 'Firings in the fit', value: (c) => c.burn?.tests_used ?? NaN, decimals: 0 },
    ]]);
  }
  return groups;
}

function compareHeading(column, at, several) {
  const isRef = several && at === compareRef;
  return el(
    'th',
    { class: isRef ? 'num ref' : 'num' },
    el('div', {}, column.name, ' ', el('button', {
      class: 'icon',
      title: 'Remove this recipe from the comparison',
      'aria-label': `Remove ${column.name}`,
      onclick: () => removeFromCompare(at),
    }, '✕')),
    isRef ? el('div', { class: 'ref-tag' }, 'Reference') : null,
    several && !isRef
      ? el('button', {
        class: 'link-btn',
        title: 'Show the other columns\' differences from this one',
        onclick: () => {
          compareRef = at;
          renderCompare();
        },
      }, 'Use as reference')
      : null,
  );
}

export function renderCompare() {
  const body = $('compare-body');
  if (!body) return;
  const empty = compare.length === 0;
  $('compare-empty').hidden = !empty;
  body.hidden = empty;
  $('compare-clear').disabled = empty;
  $('compare-add').disabled = !shared.lastResult || compare.length >= COMPARE_LIMIT;
  if (empty) {
    body.replaceChildren();
    $('compare-burn').hidden = true;
    return;
  }
  if (!(compareRef >= 0 && compareRef < compare.length)) compareRef = 0;
  const several = compare.length > 1;
  const reference = compare[compareRef];
  const refClass = (at) => (several && at === compareRef ? 'num ref' : 'num');

  const rows = [
    el('tr', {}, el('td', {}, 'Mix'), ...compare.map((column, at) => el('td', { class: `${refClass(at)} mix` },
      ...column.items.map((item) => el('div', {}, `${fmt(item.pct, 1)}% ${displayName(item.name)}`))))),
  ];
  for (const [group, groupRows] of compareRows(reference)) {
    rows.push(el('tr', { class: 'group' }, el('td', { colspan: String(compare.length + 1) }, group)));
    for (const row of groupRows) {
      const referenceValue = row.decimals === 'text' ? null : Number(row.value(reference));
      rows.push(el('tr', {}, el('td', {}, row.label), ...compare.map((column, at) => {
        const value = row.value(column);
        if (row.decimals === 'text') return el('td', { class: refClass(at) }, String(value));
        const number = typeof value === 'number' ? value : NaN;
        const diff = several && at !== compareRef ? compareDiff(number, referenceValue, row.decimals) : null;
        return el('td', { class: refClass(at) }, fmt(number, row.decimals), diff ? el('div', { class: 'delta' }, diff) : null);
      })));
    }
  }
  body.replaceChildren(el('table', {},
    el('thead', {}, el('tr', {}, el('th', {}), ...compare.map((column, at) => compareHeading(column, at, several)))),
    el('tbody', {}, ...rows)));
  renderCompareBurn();
}

function renderCompareBurn() {
  const card = $('compare-burn');
  const fitted = compare.map((column, at) => ({ column, at })).filter(({ column }) => column.burn);
  card.hidden = fitted.length === 0;
  if (!fitted.length) return;
  const si = U.si();
  const lo = Math.min(...fitted.map(({ column }) => column.burn.min_psi));
  const hi = Math.max(...fitted.map(({ column }) => column.burn.max_psi));
  const pressures = [];
  for (let k = 0; k <= 60; k++) pressures.push(lo * (hi / lo) ** (k / 60));
  const series = fitted.map(({ column, at }) => ({
    name: column.name,
    color: cssVar(`--series-${at + 1}`),
    points: pressures.map((psi) => {
      const { a, n, min_psi: min, max_psi: max } = column.burn;
      const inside = psi >= 0.999 * min && psi <= 1.001 * max;
      return [si ? psi / PSI_PER_MPA : psi, inside ? a * psi ** n * (si ? MM_PER_IN : 1) : null];
    }),
  }));
  lineChart($('compare-burn-chart'), {
    series,
    xLabel: `Chamber pressure (${U.P()})`,
    yLabel: `Burn rate (${si ? 'mm' : 'in'}/s)`,
    logX: true,
    logY: true,
    height: 260,
    fmtX: (x) => fmt(x, x < 10 ? 1 : 0),
    fmtY: (y) => fmt(y, y < 1 ? 3 : y < 10 ? 2 : 1),
  });
  const estimated = compare.filter((column) => column.burn && column.burn.estimated_eff !== null).map((column) => column.name);
  const without = compare.filter((column) => !column.burn).map((column) => column.name);
  const parts = [];
  if (estimated.length) parts.push(`Pressures estimated from Kn, not measured: ${estimated.join(', ')}.`);
  if (without.length) parts.push(`No burn rate fit: ${without.join(', ')}.`);
  $('compare-burn-note').textContent = parts.join(' ');
}

export function wireCompare() {
  onChange('units', () => renderCompare());
  if (!$('compare-body')) return;
  $('compare-add').addEventListener('click', () => {
    addToCompare();
    renderCompare();
  });
  $('compare-clear').addEventListener('click', () => {
    compare = [];
    compareRef = 0;
    showCompareError('');
    renderCompare();
  });
  $('btn-add-compare').addEventListener('click', () => {
    addToCompare();
    showView('compare');
  });
  renderCompare();
}
