// The Studies view: the Formulation recipe varied at the Formulation conditions (one ingredient's share,
// the chamber pressure, the nozzle's expansion ratio, or two shares as a map), drawn as a line chart or a
// heat map with its data table; the peak-Isp share of one ingredient; the table as CSV; and a chosen mix
// written back into the recipe. A study is the page's alone: never saved with the recipe.

import { onChange, shared } from './store.js';
import { callCommand } from './bridge.js';
import {
  $, PSI_PER_ATM, U, activeItems, baseRequest, el, errText, fieldNumber, fmt, isViewShown, showView,
} from './frame.js';
import { simpleTable } from './results.js';
import { cssVar, displayName, ingName, renderRecipe, runSolve } from './formulation.js';

// The last successful study, kept across views until a new run succeeds or another recipe comes in;
// null before the first.
let study = null;

const STUDY_DEFAULT_POINTS = 31;
const STUDY_DEFAULT_MAP_POINTS = 11;
// A best point closer than this to an end of the range, percent, lies at its edge.
const STUDY_EDGE_PERCENT = 0.05;

// The values Plot offers. `scale` turns the native unit into the shown one.
const METRICS = {
  isp: {
    option: 'Specific impulse',
    label: 'Specific impulse (s)',
    decimals: 1,
    highest: true,
    series: [
      ['Shifting', 'isp_shifting'],
      ['Frozen', 'isp_frozen'],
    ],
  },
  cstar: {
    option: 'Characteristic velocity c*',
    get label() {
      return `c* (${U.V()})`;
    },
    decimals: 0,
    highest: true,
    series: [
      ['Shifting', 'cstar_shifting'],
      ['Frozen', 'cstar_frozen'],
    ],
    scale: (feetPerSecond) => U.v(feetPerSecond),
  },
  tc: {
    option: 'Chamber temperature',
    label: 'Chamber temperature (K)',
    decimals: 0,
    highest: false,
    series: [['Chamber temperature', 'chamber_t_k']],
  },
  disp: {
    option: 'Density impulse',
    label: 'Density impulse (s·g/cc)',
    decimals: 1,
    highest: true,
    series: [['Density impulse', 'density_isp']],
  },
  mw: {
    option: 'Molecular weight',
    label: 'Molecular weight (g/mol)',
    decimals: 3,
    highest: false,
    series: [['Molecular weight', 'mol_weight']],
  },
  gamma: { option: 'Gamma', label: 'Gamma', decimals: 4, highest: false, series: [['Gamma', 'gamma']] },
  eps: {
    option: 'Optimum expansion ratio',
    label: 'Optimum expansion ratio',
    decimals: 2,
    highest: false,
    series: [['Optimum expansion ratio', 'opt_expansion']],
  },
  ob: {
    option: 'Oxygen balance',
    label: 'Oxygen balance (%)',
    decimals: 1,
    highest: false,
    series: [['Oxygen balance', 'oxygen_balance']],
  },
  gas: {
    option: 'Gas yield',
    label: 'Gas yield (mol/g)',
    decimals: 4,
    highest: true,
    series: [['Gas yield', 'gas_yield']],
  },
  force: {
    option: 'Specific force',
    label: 'Specific force (J/g)',
    decimals: 0,
    highest: true,
    series: [['Specific force', 'impetus']],
  },
};

function studyMetric() {
  return METRICS[$('study-metric').value] ?? METRICS.isp;
}

// A label without the unit in parentheses at its end: "Specific impulse (s)" -> "Specific impulse".
function withoutUnit(label) {
  return label.replace(/\s*\([^()]*\)$/, '');
}

function studyIngredientName(id) {
  return displayName(ingName(id));
}

// ---- Conditions and controls --------------------------------------------------------------------

function studyConditions(kind, base) {
  let database = base.database === 'legacy' ? 'legacy 7-term database' : 'NASA CEA database';
  if (base.allow_ions === true) database += ' with ions';
  const exit = `exit pressure ${U.pText(base.exit_psi, 1)}`;
  if (kind === 'pressure') return `${exit}, ${database}`;
  return `chamber pressure ${U.pText(base.chamber_psi, 0)}, ${exit}, ${database}`;
}

function studyError(message) {
  const box = $('study-error');
  box.textContent = message ? String(message) : '';
  box.hidden = !message;
}

// One option per recipe line. The selection stays when its id is still a line (and not `excluded`);
// otherwise the heaviest line other than `excluded` is chosen, the first of equal weights.
function fillStudySelect(select, lines, excluded) {
  const previous = select.value === '' ? NaN : Number(select.value);
  select.replaceChildren(
    ...lines.map((line) => el('option', { value: String(line.index) }, studyIngredientName(line.index))),
  );
  const candidates = lines.filter((line) => line.index !== excluded);
  if (candidates.some((line) => line.index === previous)) {
    select.value = String(previous);
    return;
  }
  let heaviest = null;
  for (const line of candidates) if (!heaviest || line.grams > heaviest.grams) heaviest = line;
  if (heaviest) select.value = String(heaviest.index);
}

export function enterStudies() {
  const lines = activeItems();
  const name = $('recipe-name')?.value.trim();
  $('study-recipe').textContent = lines.length ? `Recipe: ${name || 'Untitled propellant'}` : '';
  fillStudySelect($('study-target'), lines, NaN);
  fillStudySelect($('study-target-b'), lines, Number($('study-target').value));
  studyKindChanged(false);
}

const STUDY_HINTS = {
  ingredient: 'The chosen ingredient is varied; the others keep their proportions to each other.',
  pressure:
    'The recipe is solved at each chamber pressure, expanding to the exit pressure on the Formulation page.',
  nozzle:
    'Shifting-equilibrium specific impulse for a fixed nozzle at each expansion ratio, at the chamber pressure on ' +
    'the Formulation page.',
  map: 'Both ingredients are varied over a grid; the others make up the rest and keep their proportions to each other.',
};

export function studyKindChanged(resetRange) {
  const kind = $('study-kind').value;
  const hasLines = activeItems().length > 0;
  $('study-conditions').textContent = hasLines
    ? `Will run at ${studyConditions(kind, baseRequest())}. Change these on the Formulation page.`
    : '';
  $('study-empty').hidden = hasLines;
  for (const control of $('study-controls').querySelectorAll('input, select, button')) control.disabled = !hasLines;

  const map = kind === 'map';
  $('study-target-wrap').hidden = !(kind === 'ingredient' || map);
  $('study-axis-x').hidden = !map;
  $('study-axis-y').hidden = !map;
  $('study-steps-wrap').hidden = kind === 'nozzle';
  $('study-steps-label').textContent = map ? 'Points per axis' : 'Number of points';

  // The count field remembers whether it holds a map's count, so a switch to or from a map resets it.
  const steps = $('study-steps');
  const holdsMapCount = steps.dataset.map === 'true';
  if (map !== holdsMapCount) {
    steps.value = String(map ? STUDY_DEFAULT_MAP_POINTS : STUDY_DEFAULT_POINTS);
    steps.dataset.map = String(map);
  }

  $('study-metric-wrap').hidden = kind === 'nozzle';
  $('study-peak').hidden = kind !== 'ingredient';

  let [fromLabel, toLabel] = ['From (%)', 'To (%)'];
  if (kind === 'pressure') [fromLabel, toLabel] = [`From (${U.P()})`, `To (${U.P()})`];
  if (kind === 'nozzle') [fromLabel, toLabel] = ['From ratio', 'To ratio'];
  $('study-from-label').textContent = fromLabel;
  $('study-to-label').textContent = toLabel;

  $('study-hint').textContent = hasLines ? STUDY_HINTS[kind] ?? '' : '';
  // Without a recipe there is no share to centre a range on: the first visit with one sets it.
  if (hasLines && (resetRange || $('study-from').value === '')) setDefaultRange();
}

// A whole-number range `half` percent either side of the ingredient's current share (50 % when it is
// not in the recipe), kept within 1 to 99, or from 0 for an ingredient below 1 %.
function rangeAround(id, half) {
  const lines = activeItems();
  const total = lines.reduce((sum, line) => sum + line.grams, 0);
  const line = lines.find((candidate) => candidate.index === id);
  const share = line && total > 0 ? (100 * line.grams) / total : 50;
  const nearest = (value) => Math.floor(value + 0.5);
  const low = line && share < 1 ? 0 : 1;
  return [Math.max(low, nearest(share - half)), Math.min(99, nearest(share + half))];
}

function setStudyRange(fromId, toId, [from, to]) {
  $(fromId).value = String(from);
  $(toId).value = String(to);
}

function setDefaultRange() {
  const kind = $('study-kind').value;
  const target = Number($('study-target').value);
  if (kind === 'map') {
    setStudyRange('study-from', 'study-to', rangeAround(target, 8));
    setStudyRange('study-from-b', 'study-to-b', rangeAround(Number($('study-target-b').value), 8));
  } else if (kind === 'ingredient') {
    setStudyRange('study-from', 'study-to', rangeAround(target, 15));
  } else if (kind === 'pressure') {
    setStudyRange('study-from', 'study-to', U.si() ? [1.5, 14] : [200, 2000]);
  } else {
    setStudyRange('study-from', 'study-to', [1, 30]);
  }
}

// The point count as a whole number, or the default when it gives none above 0.
function studySteps(fallback) {
  const steps = Number.parseInt($('study-steps').value, 10);
  return steps > 0 ? steps : fallback;
}

// The share in percent of each line with this id in `base`, NaN when there is none.
function shareIn(base, id) {
  const total = base.items.reduce((sum, line) => sum + line.grams, 0);
  const line = base.items.find((candidate) => candidate.index === id);
  return line && total > 0 ? (100 * line.grams) / total : NaN;
}

// ---- Running ------------------------------------------------------------------------------------

async function runStudy() {
  studyError('');
  const base = baseRequest();
  if (base.items.length === 0) {
    studyError('Build a recipe on the Formulation page first.');
    return;
  }
  const kind = $('study-kind').value;
  const from = fieldNumber('study-from');
  const to = fieldNumber('study-to');
  const button = $('study-run');
  button.disabled = true;
  button.textContent = 'Running…';
  try {
    const next = await runStudyKind(kind, base, from, to);
    study = next;
    $('study-peak-box').hidden = true;
    renderStudy();
  } catch (error) {
    // The previous study and its drawing stay as they were.
    studyError(errText(error));
  } finally {
    button.disabled = false;
    button.textContent = 'Run study';
  }
}

// A study belongs to the recipe it was run on: when another is opened, loaded or started, the last one
// goes, rather than stand under the new recipe's name.
export function forgetStudy() {
  study = null;
  $('study-out').hidden = true;
  $('study-peak-box').hidden = true;
  studyError('');
}

// An empty range field would reach the command as null; it is the range's own mistake.
function requireRange(...ends) {
  if (!ends.every(Number.isFinite)) throw new Error('The range start must be below the range end.');
}

async function runStudyKind(kind, base, from, to) {
  if (kind === 'map') {
    const a = Number($('study-target').value);
    const b = Number($('study-target-b').value);
    const bFrom = fieldNumber('study-from-b');
    const bTo = fieldNumber('study-to-b');
    requireRange(from, to, bFrom, bTo);
    const req = {
      base,
      a,
      a_from: from,
      a_to: to,
      b,
      b_from: bFrom,
      b_to: bTo,
      steps: studySteps(STUDY_DEFAULT_MAP_POINTS),
    };
    const cells = await callCommand('sweep_map', { req });
    const distinct = (values) => [...new Set(values)];
    return {
      kind,
      cells,
      xs: distinct(cells.map((cell) => cell.a)),
      ys: distinct(cells.map((cell) => cell.b)),
      a,
      b,
      base,
      current: { x: shareIn(base, a), y: shareIn(base, b) },
    };
  }
  if (kind === 'nozzle') {
    if (!(from >= 1 && to <= 100 && from < to)) throw new Error('Expansion ratios must be between 1 and 100.');
    const result = await callCommand('solve_formulation', { req: base });
    return {
      kind,
      xLabel: 'Expansion ratio',
      title: 'Specific impulse versus expansion ratio',
      marker: { x: result.shifting.opt_expansion, label: `optimum for ${U.pText(base.exit_psi, 1)}` },
      nozzle: result.nozzle.filter((row) => row.expansion_ratio >= from && row.expansion_ratio <= to),
      base,
    };
  }
  requireRange(from, to);
  const pressure = kind === 'pressure';
  const target = pressure ? null : Number($('study-target').value);
  const req = {
    base,
    kind,
    target,
    from: pressure ? U.pIn(from) : from,
    to: pressure ? U.pIn(to) : to,
    steps: studySteps(STUDY_DEFAULT_POINTS),
  };
  const points = await callCommand('sweep', { req });
  const marker = pressure
    ? { psi: base.chamber_psi, label: 'current recipe' }
    : { x: shareIn(base, target), label: 'current recipe' };
  return { kind, points, target, base, marker };
}

// ---- Drawing ------------------------------------------------------------------------------------

const STUDY_FIGURE_HEADERS = () => [
  'Isp shifting (s)',
  'Isp frozen (s)',
  `c* shifting (${U.V()})`,
  'Chamber temp (K)',
  'Density (g/cc)',
  'Density impulse',
  'Gamma',
  'Mol. weight',
  'Opt. expansion',
  'Oxygen balance (%)',
];

function studyFigureCells(point) {
  if (!point.ok) return ['no solution', ...Array(9).fill('')];
  return [
    fmt(point.isp_shifting, 1),
    fmt(point.isp_frozen, 1),
    fmt(U.v(point.cstar_shifting), 0),
    fmt(point.chamber_t_k, 0),
    fmt(point.density_g_cc, 4),
    fmt(point.density_isp, 1),
    fmt(point.gamma, 4),
    fmt(point.mol_weight, 3),
    fmt(point.opt_expansion, 2),
    fmt(point.oxygen_balance, 1),
  ];
}

function showStudyTable(columns, rows) {
  study.columns = columns;
  study.rows = rows;
  $('study-table').replaceChildren(simpleTable(columns, rows));
  $('study-out').hidden = false;
}

export function renderStudy() {
  if (!study) return;
  if (study.kind === 'map') {
    renderMap();
    return;
  }
  let ranAt = `Run at ${studyConditions(study.kind, study.base)}.`;
  const separating = study.kind === 'nozzle' ? study.nozzle.find((row) => row.separates_at_sea_level) : undefined;
  if (separating) {
    ranAt +=
      ' Fired at sea level, the flow separates from the nozzle wall from an expansion ratio of about ' +
      `${fmt(separating.expansion_ratio, 0)} (Schmucker criterion); sea-level Isp beyond that is not reliable.`;
  }
  $('study-ran-at').textContent = ranAt;
  const colors = [cssVar('--series-1'), cssVar('--series-2')];
  if (study.kind === 'nozzle') {
    renderNozzleStudy(colors, separating);
  } else {
    renderLineStudy(colors);
  }
}

function renderNozzleStudy(colors, separating) {
  $('study-title').textContent = study.title;
  const rows = study.nozzle;
  $('study-out').hidden = false;
  lineChart($('study-chart'), {
    xLabel: study.xLabel,
    yLabel: 'Specific impulse (s)',
    fmtX: (x) => fmt(x, 0),
    fmtY: (y) => fmt(y, 1),
    marker: study.marker,
    band: separating ? { from: separating.expansion_ratio, to: Infinity, label: 'flow separates at sea level' } : null,
    series: [
      { name: 'Vacuum', color: colors[0], points: rows.map((row) => [row.expansion_ratio, row.isp_vacuum_s]) },
      { name: 'Sea level', color: colors[1], points: rows.map((row) => [row.expansion_ratio, row.isp_sea_level_s]) },
    ],
  });
  showStudyTable(
    [
      'Expansion ratio',
      `Exit pressure (${U.P()})`,
      'Exit temperature (K)',
      'Isp vacuum (s)',
      'Isp sea level (s)',
      'Isp at optimum expansion (s)',
    ],
    rows.map((row) => [
      fmt(row.expansion_ratio, 0),
      fmt(U.p(row.exit_p_atm * PSI_PER_ATM), U.pd(2)),
      fmt(row.exit_t_k, 0),
      fmt(row.isp_vacuum_s, 1),
      `${fmt(row.isp_sea_level_s, 1)}${row.separates_at_sea_level ? ' (separated)' : ''}`,
      fmt(row.isp_optimum_s, 1),
    ]),
  );
}

function renderLineStudy(colors) {
  const m = studyMetric();
  const pressure = study.kind === 'pressure';
  const scale = m.scale ?? ((value) => value);
  const xOf = (point) => (pressure ? U.p(point.x) : point.x);
  study.xLabel = pressure ? `Chamber pressure (${U.P()})` : `${studyIngredientName(study.target)} (% by mass)`;
  const series = m.series.map(([name, key], at) => ({
    name,
    color: colors[at],
    points: study.points.map((point) => [xOf(point), point.ok ? scale(point[key]) : null]),
  }));

  // The ring marks the first highest valid point of the first line, mix studies only.
  let peak = null;
  if (!pressure && m.highest) {
    const valid = series[0].points.filter(([, y]) => y !== null && Number.isFinite(y));
    if (valid.length > 2) {
      let best = valid[0];
      for (const point of valid) if (point[1] > best[1]) best = point;
      const atEnd = best === valid[0] || best === valid[valid.length - 1];
      peak = {
        x: best[0],
        y: best[1],
        label: `${atEnd ? 'highest in range' : 'peak'} ${fmt(best[1], m.decimals)} at ${fmt(best[0], 1)}%`,
      };
    }
  }

  $('study-title').textContent = `${withoutUnit(m.label)} versus ${pressure ? 'chamber pressure' : 'mix'}`;
  $('study-out').hidden = false;
  lineChart($('study-chart'), {
    xLabel: study.xLabel,
    yLabel: m.label,
    fmtX: (x) => fmt(x, pressure ? U.pd(0) : 1),
    fmtY: (y) => fmt(y, m.decimals),
    marker: pressure
      ? { x: U.p(study.marker.psi), label: study.marker.label }
      : { x: study.marker.x, label: study.marker.label },
    peak,
    series,
  });
  showStudyTable(
    [study.xLabel, ...STUDY_FIGURE_HEADERS()],
    study.points.map((point) => [fmt(xOf(point), 2), ...studyFigureCells(point)]),
  );
}

function renderMap() {
  const m = studyMetric();
  const key = m.series[0][1];
  const scale = m.scale ?? ((value) => value);
  const { cells, xs, ys } = study;
  const first = studyIngredientName(study.a);
  const second = studyIngredientName(study.b);

  // The best Isp whatever is plotted: the first of the highest.
  let best = null;
  for (const cell of cells) {
    if (cell.point.ok && (!best || cell.point.isp_shifting > best.point.isp_shifting)) best = cell;
  }
  const bestAt = best ? [xs.indexOf(best.a), ys.indexOf(best.b)] : null;

  $('study-ran-at').textContent = `Run at ${studyConditions(study.kind, study.base)}.`;
  $('study-title').textContent = `${withoutUnit(m.label)} over ${first} and ${second}`;
  $('study-out').hidden = false;
  heatMap($('study-chart'), {
    xs,
    ys,
    value: (i, j) => {
      const cell = cells[j * xs.length + i];
      return cell?.point.ok ? scale(cell.point[key]) : null;
    },
    xLabel: `${first} (%)`,
    yLabel: `${second} (%)`,
    valueLabel: m.label,
    fmtX: (x) => fmt(x, 1),
    fmtY: (y) => fmt(y, 1),
    fmtV: (v) => fmt(v, m.decimals),
    best: bestAt,
    marker: { x: study.current.x, y: study.current.y },
    height: Math.max(200, Math.min(420, window.innerHeight - 540)),
  });

  if (best) {
    const [i, j] = bestAt;
    const onEdge = i === 0 || j === 0 || i === xs.length - 1 || j === ys.length - 1;
    showPeakBox(
      `Best Isp ${fmt(best.point.isp_shifting, 1)} s at ${fmt(best.a, 1)}% ${first}, ${fmt(best.b, 1)}% ${second}`,
      `Outlined on the map; the ring is the current recipe. ${peakFigures(best.point)}` +
        (onEdge ? ' · The best cell is on the edge of the map, so widen the ranges to find the true peak.' : ''),
      "Set the recipe to the best cell's mix and return to the Formulation page.",
      () => applyTwoPercents(study.a, best.a, study.b, best.b),
    );
  }

  showStudyTable(
    [`${first} (%)`, `${second} (%)`, ...STUDY_FIGURE_HEADERS()],
    cells.map((cell) => [fmt(cell.a, 2), fmt(cell.b, 2), ...studyFigureCells(cell.point)]),
  );
}

function peakFigures(point) {
  return (
    `c* ${fmt(U.v(point.cstar_shifting), 0)} ${U.V()} · chamber ${fmt(point.chamber_t_k, 0)} K · ` +
    `density ${fmt(point.density_g_cc, 3)} g/cc`
  );
}

function showPeakBox(headline, details, applyHint, apply) {
  const box = $('study-peak-box');
  box.replaceChildren(
    el('div', { class: 'big' }, headline),
    el('p', { class: 'small' }, details),
    el('button', { class: 'primary', title: applyHint, onclick: apply }, 'Apply to recipe'),
  );
  box.hidden = false;
}

// ---- Peak, export and applying a mix --------------------------------------------------------------

async function findPeak() {
  studyError('');
  const base = baseRequest();
  if (base.items.length === 0) {
    studyError('Build a recipe on the Formulation page first.');
    return;
  }
  const target = Number($('study-target').value);
  const from = fieldNumber('study-from');
  const to = fieldNumber('study-to');
  const button = $('study-peak');
  button.disabled = true;
  try {
    requireRange(from, to);
    const best = await callCommand('optimize', { req: { base, target, from, to, objective: 'isp' } });
    const atEdge = Math.abs(best.x - from) < STUDY_EDGE_PERCENT || Math.abs(best.x - to) < STUDY_EDGE_PERCENT;
    showPeakBox(
      `Peak Isp ${fmt(best.isp_shifting, 1)} s at ${fmt(best.x, 1)}% ${studyIngredientName(target)}`,
      peakFigures(best) +
        (atEdge ? ' · The best point is at the edge of the range, so widen the range to find the true peak.' : ''),
      'Set the recipe to this percentage and return to the Formulation page.',
      () => applyPercent(target, best.x),
    );
  } catch (error) {
    studyError(errText(error));
  } finally {
    button.disabled = false;
  }
}

// Each cell in double quotes (a quote doubled), grouping commas before three digits dropped so numbers
// read as numbers; cells joined by commas, lines by CRLF, the conditions last after an empty line.
function studyCsvText() {
  const cell = (text) => `"${String(text).replaceAll('"', '""').replace(/,(?=\d{3})/g, '')}"`;
  const lines = [study.columns, ...study.rows].map((cells) => cells.map(cell).join(','));
  lines.push('', cell(`Run at ${studyConditions(study.kind, study.base)}`));
  return lines.join('\r\n');
}

async function exportStudyCsv() {
  if (!study) return;
  studyError('');
  try {
    await callCommand('save_text', { suggested: 'study.csv', text: studyCsvText(), extension: 'csv' });
  } catch (error) {
    studyError(errText(error));
  }
}

const toThousandth = (grams) => Math.round(grams * 1000) / 1000;

// Sets the named lines to their percentages and scales the other weighed lines into the rest, keeping
// their proportions; then back to the Formulation page with the recipe solved. Nothing happens when no
// other line carries weight.
function applyShares(shares) {
  const lines = shared.recipe.filter((line) => line.grams > 0);
  const others = lines.filter((line) => !shares.has(line.index)).reduce((sum, line) => sum + line.grams, 0);
  if (!(others > 0)) return;
  const rest = 100 - [...shares.values()].reduce((sum, percent) => sum + percent, 0);
  for (const line of lines) {
    line.grams = toThousandth(shares.has(line.index) ? shares.get(line.index) : (line.grams / others) * rest);
  }
  renderRecipe();
  showView('formulation');
  runSolve();
}

function applyPercent(target, percent) {
  applyShares(new Map([[target, percent]]));
}

function applyTwoPercents(a, pa, b, pb) {
  applyShares(
    new Map([
      [a, pa],
      [b, pb],
    ]),
  );
}

// ---- Wiring -------------------------------------------------------------------------------------

export function wireStudies() {
  onChange('units', () => {
    studyKindChanged(false);
    if (study) renderStudy();
  });
  $('study-metric').replaceChildren(
    ...Object.entries(METRICS).map(([key, metric]) => el('option', { value: key }, metric.option)),
  );
  $('study-kind').addEventListener('change', () => studyKindChanged(true));
  $('study-target').addEventListener('change', setDefaultRange);
  $('study-target-b').addEventListener('change', setDefaultRange);
  $('study-metric').addEventListener('change', renderStudy);
  $('study-run').addEventListener('click', runStudy);
  $('study-peak').addEventListener('click', findPeak);
  $('study-csv').addEventListener('click', exportStudyCsv);
  let redraw = 0;
  window.addEventListener('resize', () => {
    cancelAnimationFrame(redraw);
    redraw = requestAnimationFrame(() => {
      if (study && isViewShown('studies')) renderStudy();
    });
  });
}
