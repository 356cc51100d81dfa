// The Burn Rate page: test firings of BATES grains or end burners, each with its pressure measured or
// estimated from Kn and burn time, the burn-rate law r = a·Pⁿ fitted from them, the port mass flux
// each firing ran at, and the Kn and nozzle throat card at its foot. Rows are held in the page's burn
// units (inches and psi, or mm and MPa); the native commands take inches, psi, in/s, lb/in³ and ft/s.

import { onChange, shared } from './store.js';
import { callCommand } from './bridge.js';
import { $, MM_PER_IN, PSI_PER_MPA, U, callView, el, errText, fieldNumber, fmt, isViewShown, pcPsi } from './frame.js';
import { tile } from './results.js';
import { cssVar, pageCstarPct, setCstarOverride, syncCstarOverride } from './formulation.js';

// lb/(in²·s) to kg/(m²·s).
const KGM2_PER_LBIN2 = 0.45359237 / (0.0254 * 0.0254);
// g/cc per lb/in³.
export const G_CC_PER_LB_IN3 = 27.6799;
// Standard gravity's ratio of pound-mass to pound-force does not enter here: the commands apply it.
const BURN_LENGTH_KEYS = ['od', 'core', 'length', 'throat'];
// How long the Clear all button waits for its second press, ms.
const CLEAR_ARM_MS = 4000;

export const burn = {
  units: 'imperial', // 'imperial' (in, psi) or 'si' (mm, MPa): the units the rows are held and shown in
  mode: 'measured', // 'measured' or 'kn': where each firing's pressure comes from
  grain: 'bates', // 'bates' or 'end'
  rows: [],
  fit: null, // the BurnFit of the rows plus `estimated_eff`, or null
  derived: [], // one entry per row: web, rate, ok, rate_in_s, pressure_psi, kn, error, flux
  message: '',
};

// The firings of a recipe just opened (units, mode and grain as its document gives them), nothing fitted yet.
export function restoreBurnTests({ units, mode, grain, rows }) {
  Object.assign(burn, { units, mode, grain, rows, derived: rows.map(notOk), fit: null, message: '' });
}

// A new recipe: no firings.
export function clearBurnTests() {
  Object.assign(burn, { rows: [], derived: [], fit: null, message: '' });
}

export function burnMode() {
  return burn.mode;
}

// Numbers each refit: a refit overtaken by a newer one writes nothing, whatever order answers come in.
let burnFitSeq = 0;
let knSeq = 0;
let burnClearTimer = null;
// Per row, never saved: the unit system it was last switched from, with the values as typed there and
// as converted, so an untouched value switches back exactly.
const burnRowMemory = new WeakMap();

function endBurner() {
  return burn.grain === 'end';
}

function burnSI() {
  return burn.units === 'si';
}

function burnL() {
  return burnSI() ? 'mm' : 'in';
}

function burnP() {
  return burnSI() ? 'MPa' : 'psi';
}

function toInches(length) {
  return burnSI() ? length / MM_PER_IN : length;
}

function toPsi(pressure) {
  return burnSI() ? pressure * PSI_PER_MPA : pressure;
}

// A pressure in psi shown in the burn units: 0 decimals in psi, 2 in MPa.
function burnPressureText(psi) {
  return burnSI() ? fmt(psi / PSI_PER_MPA, 2) : fmt(psi, 0);
}

// Decimals of a rate in the burn units.
export function rateDecimals() {
  return burnSI() ? 3 : 4;
}

// A number to n significant figures, as a number.
function significant(value, figures) {
  return Number(Number(value).toPrecision(figures));
}

function readNumber(value, fallback = 0) {
  const number = typeof value === 'number' ? value : parseFloat(value);
  return Number.isFinite(number) ? number : fallback;
}

// Port area over throat area at ignition; NaN without a core or a throat.
function portThroat(row) {
  const core = endBurner() ? 0 : row.core;
  if (!(core > 0) || !(row.throat > 0)) return NaN;
  return (core / row.throat) ** 2;
}

export function burnRow(source) {
  const from = source !== null && typeof source === 'object' ? source : {};
  const count = readNumber(from.count, 1);
  return {
    label: typeof from.label === 'string' ? from.label : '',
    od: readNumber(from.od),
    core: readNumber(from.core),
    length: readNumber(from.length),
    count: count === 0 ? 1 : count,
    throat: readNumber(from.throat),
    time: readNumber(from.time),
    pressure: readNumber(from.pressure),
  };
}

// The solve's density in lb/in³, or null without a solve whose density is known.
function solveDensityLbIn3() {
  if (!shared.lastResult || !shared.lastResult.density_known) return null;
  return shared.lastResult.density_g_cc / G_CC_PER_LB_IN3;
}

// The grains of a row as the native commands take them.
function rowGrains(row) {
  const end = endBurner();
  return {
    od_in: toInches(row.od),
    core_in: end ? 0 : toInches(row.core),
    length_in: toInches(row.length),
    count: row.count === 0 ? 1 : row.count,
    end_burner: end,
  };
}

// One peak port mass flux per row (lb/(in²·s) or null), from the rates of `derived`.
export async function firingMassFlux(derived = burn.derived) {
  if (!burn.rows.length) return [];
  const density = solveDensityLbIn3();
  const none = burn.rows.map(() => null);
  if (density === null) return none;
  const firings = burn.rows.map((row, i) => ({
    grains: rowGrains(row),
    rate_in_s: derived[i]?.ok ? derived[i].rate_in_s : 0,
  }));
  try {
    const fluxes = await callCommand('burn_mass_flux', { req: { firings, density_lb_in3: density } });
    return Array.isArray(fluxes) ? burn.rows.map((_, i) => fluxes[i] ?? null) : none;
  } catch {
    return none;
  }
}

// Puts each firing's peak port mass flux on its derived entry.
export async function refreshFlux(derived = burn.derived) {
  if (!burn.rows.length) return;
  const fluxes = await firingMassFlux(derived);
  derived.forEach((entry, i) => {
    entry.flux = fluxes[i] > 0 ? fluxes[i] : null;
  });
}

// A BATES grain burns on its bore and both ends, so it burns out through whichever web is thinner:
// half the diameters' difference or half its length. Without a length, the diameters' web.
function batesWeb(row) {
  const radial = (row.od - row.core) / 2;
  return row.length > 0 ? Math.min(radial, row.length / 2) : radial;
}

export function notOk() {
  return { web: NaN, rate: NaN, ok: false };
}

// What each row gives, and the message that stops the fit ('' when it may go on). Writes nothing: the
// refit that asked decides whether its answer is still wanted.
async function deriveBurn() {
  const si = burnSI();
  if (burn.mode !== 'kn') {
    const derived = burn.rows.map((row) => {
      const web = endBurner() ? row.length * (row.count || 1) : batesWeb(row);
      const ok = web > 0 && row.time > 0 && row.pressure > 0;
      if (!ok) return { web, rate: NaN, ok };
      const rate = web / row.time;
      return { web, rate, ok, rate_in_s: si ? rate / MM_PER_IN : rate, pressure_psi: toPsi(row.pressure) };
    });
    return { derived, message: '', eff: null };
  }

  const derived = burn.rows.map(notOk);
  if (!shared.lastResult) {
    return {
      derived,
      message: 'Solve the recipe on the Formulation page first; estimating pressure needs its c* and density.',
    };
  }
  if (!shared.lastResult.density_known) {
    return { derived, message: 'An ingredient has no density, so pressure cannot be estimated from Kn.' };
  }
  const eff = pageCstarPct('burn');
  if (!(eff > 0) || eff > 100) return { derived, message: 'Enter a c* efficiency between 1 and 100%.' };
  const req = {
    firings: burn.rows.map((row) => ({ grains: rowGrains(row), throat_dia_in: toInches(row.throat), burn_time_s: row.time })),
    density_lb_in3: shared.lastResult.density_g_cc / G_CC_PER_LB_IN3,
    cstar_ft_s: (shared.lastResult.shifting.cstar_ft_s * eff) / 100,
  };
  const answers = await callCommand('kn_pressures', { req });
  const scale = si ? MM_PER_IN : 1;
  const estimated = burn.rows.map((_, i) => {
    const estimate = answers[i]?.estimate;
    if (!estimate) return { ...notOk(), error: answers[i]?.error ?? '' };
    return {
      web: estimate.web_in * scale,
      rate: estimate.rate_in_s * scale,
      ok: true,
      rate_in_s: estimate.rate_in_s,
      pressure_psi: estimate.pressure_psi,
      kn: estimate.kn,
    };
  });
  return { derived: estimated, message: '', eff };
}

function emptyRowsMessage() {
  if (burn.mode === 'kn') return 'Fill in the grain dimensions, throat diameter and burn time of each firing.';
  if (endBurner()) return 'Fill in the grain length, burn time and pressure of each firing.';
  return 'Fill in the diameters, burn time and pressure of each firing.';
}

// Derives every row, refreshes the flux and fits the law. Answers true when this refit was still the
// newest one and so wrote its result.
export async function fitBurn() {
  const seq = ++burnFitSeq;
  const rows = burn.rows.length;
  let derived;
  let message = '';
  let fit = null;
  let eff = null;
  try {
    ({ derived, message, eff = null } = await deriveBurn());
  } catch (error) {
    derived = burn.rows.map(notOk);
    message = errText(error);
  }
  if (!message) {
    await refreshFlux(derived);
    const tests = derived.filter((entry) => entry.ok).map(({ pressure_psi, rate_in_s }) => ({ pressure_psi, rate_in_s }));
    if (!tests.length) {
      message = rows ? emptyRowsMessage() : '';
    } else {
      try {
        fit = { ...(await callCommand('fit_burn_rate', { tests })), estimated_eff: burn.mode === 'kn' ? eff : null };
      } catch (error) {
        message = errText(error);
      }
    }
  }
  if (seq !== burnFitSeq) return false;
  burn.derived = derived;
  burn.fit = fit;
  burn.message = message;
  return true;
}

// The law's rate at a pressure in psi, in the burn units per second.
function lawRate(fit, psi) {
  const rate = fit.a * psi ** fit.n;
  return burnSI() ? rate * MM_PER_IN : rate;
}

// ---- The firings table ----------------------------------------------------------------------------

const BURN_HINTS = {
  label: 'Your name for this firing, such as the motor or date.',
  grainBates: 'Each grain\'s outside diameter, core diameter and length, and how many grains.',
  grainEndKn: 'The burning face\'s diameter, each grain\'s length, and how many grains burn one after another.',
  grainEndMeasured: 'Each grain\'s length and how many grains burn one after another.',
  throatKn: 'Nozzle throat diameter. Use a different throat for each firing so they run at different pressures.',
  throatMeasured:
    'Nozzle throat diameter. Optional: it does not change the fit, and only shows the port-to-throat area ratio of this firing.',
  time: 'Time the propellant actually burned, not the whole thrust curve with its tail-off.',
  pressureKn: 'Average chamber pressure, if this firing was measured. Shows the c* efficiency it implies.',
  pressureMeasured: 'Average chamber pressure measured during the burn.',
  rateEnd: 'Grain length over burn time.',
  rateBates: 'Web thickness over burn time: the thinner of half the diameters\' difference and half the grain length.',
  rateTail:
    ' Beneath: the web, and the rate the fitted law r = a·Pⁿ gives at this firing\'s pressure, with how far the measured rate is from it.',
  estimate: 'Average chamber pressure worked out from Kn, burn rate, density and c*. Beneath: the firing\'s Kn.',
  flux:
    'Peak mass flux through the port, at the point in the burn where it is highest: density × burn rate × burning area ÷ port area. Beneath: port area over throat area at the start of the burn. Erosive burning lives at high flux and a low area ratio.',
};

// The columns of the table in the current mode: each {key, head, sub, hint}; `boxes` lists a cell's
// number boxes by row key.
function burnColumns() {
  const kn = burn.mode === 'kn';
  const end = endBurner();
  const L = burnL();
  const P = burnP();
  const columns = [{ key: 'label', head: 'Label', hint: BURN_HINTS.label }];
  if (end && !kn) {
    columns.push({ key: 'grain', head: `Grain (${L})`, sub: 'length · count', hint: BURN_HINTS.grainEndMeasured, boxes: ['length', 'count'] });
  } else if (end) {
    columns.push({ key: 'grain', head: `Grain (${L})`, sub: 'diameter · length · count', hint: BURN_HINTS.grainEndKn, boxes: ['od', 'length', 'count'] });
  } else {
    columns.push({ key: 'grain', head: `Grain (${L})`, sub: 'OD · core · length · count', hint: BURN_HINTS.grainBates, boxes: ['od', 'core', 'length', 'count'] });
  }
  if (kn) columns.push({ key: 'throat', head: `Throat dia. (${L})`, hint: BURN_HINTS.throatKn, boxes: ['throat'] });
  else if (!end) columns.push({ key: 'throat', head: `Throat dia. (${L})`, sub: 'optional', hint: BURN_HINTS.throatMeasured, boxes: ['throat'] });
  columns.push({ key: 'time', head: 'Burn time (s)', hint: BURN_HINTS.time, boxes: ['time'] });
  if (kn) columns.push({ key: 'pressure', head: `Measured pressure (${P})`, sub: 'optional', hint: BURN_HINTS.pressureKn, boxes: ['pressure'] });
  else columns.push({ key: 'pressure', head: `Chamber pressure (${P})`, hint: BURN_HINTS.pressureMeasured, boxes: ['pressure'] });
  columns.push({
    key: 'rate',
    head: `Burn rate (${L}/s)`,
    sub: 'web · fit',
    hint: (end ? BURN_HINTS.rateEnd : BURN_HINTS.rateBates) + BURN_HINTS.rateTail,
  });
  if (kn) columns.push({ key: 'estimate', head: `Est. pressure (${P})`, sub: 'Kn', hint: BURN_HINTS.estimate });
  if (!end) {
    columns.push({
      key: 'flux',
      head: burnSI() ? 'Port flux (kg/m²·s)' : 'Port flux (lb/in²·s)',
      sub: 'port/throat',
      hint: BURN_HINTS.flux,
    });
  }
  columns.push({ key: 'remove', head: '' });
  return columns;
}

function boxName(key) {
  const kn = burn.mode === 'kn';
  return {
    od: endBurner() ? 'Grain diameter' : 'Grain outside diameter',
    core: 'Core diameter',
    length: 'Grain length',
    count: 'Number of grains',
    throat: 'Throat diameter',
    time: 'Burn time',
    pressure: kn ? 'Measured pressure' : 'Chamber pressure',
  }[key];
}

// Four significant figures while the box is not being edited; the stored value is never rounded.
function shortValue(value) {
  if (!(Number.isFinite(value) && value !== 0)) return '';
  return String(significant(value, 4));
}

function showBox(box, value, hint, editing) {
  const short = shortValue(value);
  const full = value === 0 ? '' : String(value);
  box.value = editing ? full : short;
  box.title = short !== full ? `${hint}: ${full}` : hint;
}

function burnBox(row, key, hint) {
  const box = el('input', {
    type: 'number',
    min: '0',
    step: 'any',
    'aria-label': boxName(key),
    'data-key': key,
  });
  showBox(box, row[key], hint, false);
  box.addEventListener('focus', () => {
    const shown = box.value;
    showBox(box, row[key], hint, true);
    // A number box whose text changes under the focus loses its selection; select the full value so
    // that typing replaces it as it would have replaced the short one.
    if (box.value !== shown) box.select();
  });
  box.addEventListener('blur', () => showBox(box, row[key], hint, false));
  box.addEventListener('input', () => {
    row[key] = readNumber(box.value);
    box.title = hint;
    refitAndDraw();
  });
  return box;
}

function labelBox(row, position) {
  const box = el('input', {
    type: 'text',
    placeholder: `Test ${position}`,
    title: BURN_HINTS.label,
    'aria-label': 'Firing label',
    'data-key': 'label',
    spellcheck: 'false',
    autocomplete: 'off',
    autocorrect: 'off',
    autocapitalize: 'off',
  });
  box.value = row.label;
  box.addEventListener('input', () => {
    row.label = box.value;
    refitAndDraw();
  });
  return box;
}

function refitAndDraw() {
  return fitBurn()
    .then((newest) => {
      if (newest) renderBurnOutputs();
    })
    .catch(() => {});
}

export function renderBurn() {
  const table = $('burn-table');
  if (!table) return;
  disarmClear();
  const columns = burnColumns();
  table.classList.toggle('kn', burn.mode === 'kn');
  table.classList.toggle('tight', burn.mode === 'kn' || !endBurner());
  const head = el(
    'tr',
    {},
    ...columns.map((column) =>
      el(
        'th',
        { class: `col-${column.key}`, ...(column.hint ? { title: column.hint } : {}) },
        column.head,
        column.sub ? el('div', { class: 'sub' }, column.sub) : null,
      ),
    ),
  );
  const body = burn.rows.map((row, i) => {
    const cells = columns.map((column) => {
      if (column.key === 'label') return el('td', {}, labelBox(row, i + 1));
      if (column.boxes) {
        const grain = column.key === 'grain';
        const boxes = column.boxes.map((key) => {
          const box = burnBox(row, key, grain ? boxName(key) : column.hint);
          if (grain) box.classList.add('tight');
          return box;
        });
        return el('td', { class: grain ? 'grain' : `col-${column.key}` }, el('div', { class: 'boxes' }, ...boxes));
      }
      if (column.key === 'remove') {
        return el(
          'td',
          {},
          el('button', {
            class: 'icon',
            title: 'Remove this firing',
            'aria-label': 'Remove this firing',
            onclick: () => removeFiring(row),
          }, '✕'),
        );
      }
      return el('td', { class: `num out col-${column.key}`, 'data-out': column.key });
    });
    return el('tr', {}, ...cells);
  });
  table.replaceChildren(el('thead', {}, head), el('tbody', {}, ...body));
  renderBurnOutputs();
  callView('renderLaws');
}

function removeFiring(row) {
  const at = burn.rows.indexOf(row);
  if (at < 0) return Promise.resolve();
  burn.rows.splice(at, 1);
  burn.derived.splice(at, 1);
  return fitBurn()
    .then(() => renderBurn())
    .catch(() => {});
}

function addFiring() {
  const last = burn.rows[burn.rows.length - 1];
  const row = burnRow(last ? { od: last.od, core: last.core, length: last.length, count: last.count } : {});
  burn.rows.push(row);
  burn.derived.push(notOk());
  renderBurn();
  const tr = $('burn-table').querySelectorAll('tbody tr')[burn.rows.length - 1];
  const boxes = tr ? [...tr.querySelectorAll('input')] : [];
  let target;
  if (burn.mode === 'kn') target = tr?.querySelector('input[data-key="throat"]');
  else if (burn.rows.length === 1) target = boxes[1];
  else target = boxes[3];
  target?.focus();
}

// Shows a text in the message line until the next redraw of the outputs, rows or none.
function showBurnMessage(text) {
  const line = $('burn-msg');
  line.textContent = text;
  line.hidden = !text;
}

// Reads the grains and throat of an openMotor motor file into a new firing. On an empty table the page
// takes the motor's kind of grain and estimates pressures from Kn; firings of the other kind stop it.
async function importOpenMotorFiring() {
  let motor;
  try {
    motor = await callCommand('openmotor_import_firing', {});
  } catch (error) {
    showBurnMessage(errText(error));
    return;
  }
  if (motor === null || typeof motor !== 'object') return;
  const end = motor.end_burner === true;
  if (!burn.rows.length) {
    burn.mode = 'kn';
    burn.grain = end ? 'end' : 'bates';
    $('burn-mode').value = burn.mode;
    $('burn-grain').value = burn.grain;
  } else if (end !== endBurner()) {
    showBurnMessage(
      end
        ? 'That motor is an end burner, but these firings are BATES grains. Clear them, or set Test motors to End burners, first.'
        : 'That motor has BATES grains, but these firings are end burners. Clear them, or set Test motors to BATES grains, first.',
    );
    return;
  }
  const shown = (inches) => significant(burnSI() ? inches * MM_PER_IN : inches, 6);
  burn.rows.push(
    burnRow({
      label: motor.label,
      od: shown(motor.od_in),
      core: shown(motor.core_in),
      length: shown(motor.length_in),
      count: motor.count,
      throat: shown(motor.throat_in),
    }),
  );
  burn.derived.push(notOk());
  await fitBurn().catch(() => {});
  renderBurn();
  const rows = $('burn-table').querySelectorAll('tbody tr');
  rows[rows.length - 1]?.querySelector('input[data-key="time"]')?.focus();
}

// ---- Outputs ---------------------------------------------------------------------------------------

function fluxText(flux) {
  return burnSI() ? fmt(flux * KGM2_PER_LBIN2, 0) : fmt(flux, 3);
}

function fluxUnit() {
  return burnSI() ? 'kg/m²·s' : 'lb/in²·s';
}

function renderRowOutputs() {
  const rows = $('burn-table')?.querySelectorAll('tbody tr') ?? [];
  const rd = rateDecimals();
  const fit = burn.fit;
  burn.rows.forEach((row, i) => {
    const tr = rows[i];
    if (!tr) return;
    const entry = burn.derived[i] ?? notOk();
    const cell = (key) => tr.querySelector(`[data-out="${key}"]`);
    const rateCell = cell('rate');
    if (rateCell) {
      const beneath = [];
      if (entry.web > 0) beneath.push(`web ${fmt(entry.web, burnSI() ? 2 : 3)}`);
      if (fit && entry.ok) {
        const expected = lawRate(fit, entry.pressure_psi);
        const sign = entry.rate >= expected ? '+' : '−';
        const off = Math.abs((100 * (entry.rate - expected)) / expected);
        beneath.push(`fit ${fmt(expected, rd)} (${sign}${fmt(off, 1)}%)`);
      }
      rateCell.replaceChildren(entry.ok ? fmt(entry.rate, rd) : '', beneath.length ? el('div', { class: 'sub' }, beneath.join(' · ')) : '');
    }
    const estimateCell = cell('estimate');
    if (estimateCell) {
      estimateCell.removeAttribute('title');
      if (entry.ok) {
        estimateCell.replaceChildren(burnPressureText(entry.pressure_psi), el('div', { class: 'sub' }, `Kn ${fmt(entry.kn, 0)}`));
      } else if (entry.error) {
        estimateCell.replaceChildren('—');
        estimateCell.title = entry.error;
      } else {
        estimateCell.replaceChildren();
      }
    }
    const fluxCell = cell('flux');
    if (fluxCell) {
      const ratio = portThroat(row);
      fluxCell.replaceChildren(
        entry.ok && entry.flux > 0 ? fluxText(entry.flux) : '',
        Number.isFinite(ratio) ? el('div', { class: 'sub' }, `port/throat ${fmt(ratio, 1)}`) : '',
      );
    }
  });
}

// The c* efficiency the measured pressures imply in Kn mode, or null.
function burnCalibration() {
  if (burn.mode !== 'kn') return null;
  const eff = pageCstarPct('burn');
  if (!(eff > 0)) return null;
  const implied = [];
  burn.rows.forEach((row, i) => {
    const entry = burn.derived[i];
    if (entry?.ok && row.pressure > 0 && entry.pressure_psi > 0) implied.push((eff * toPsi(row.pressure)) / entry.pressure_psi);
  });
  if (!implied.length) return null;
  const mean = implied.reduce((sum, value) => sum + value, 0) / implied.length;
  return { mean, lowest: Math.min(...implied), highest: Math.max(...implied), count: implied.length, eff };
}

function renderBurnCalibration() {
  const box = $('burn-calib');
  if (!box) return;
  const calibration = burnCalibration();
  box.hidden = !calibration;
  if (!calibration) return;
  const { mean, lowest, highest, count, eff } = calibration;
  const pct = (value) => `${fmt(value, 1)}%`;
  let text =
    count === 1
      ? `The pressure reading implies a c* efficiency of ${pct(mean)}.`
      : `The ${count} pressure readings imply c* efficiencies from ${pct(lowest)} to ${pct(highest)}, averaging ${pct(mean)}.`;
  const inRange = mean > 0 && mean <= 100;
  const inUse = Math.abs(mean - eff) <= 0.05;
  if (!inRange) text += ' That is above 100%, so check the reading, the burn time and the grain dimensions.';
  else if (inUse) text += ' The estimates already use it.';
  else text += ` The estimates use ${pct(eff)}.`;
  $('burn-calib-text').textContent = text;
  const use = $('burn-calib-use');
  use.hidden = !inRange || inUse;
  use.dataset.value = fmt(mean, 1);
  use.textContent = `Use ${pct(mean)}`;
}

function useCalibration() {
  const value = Number($('burn-calib-use').dataset.value);
  if (!(value > 0)) return Promise.resolve();
  setCstarOverride('burn', true, value);
  return refitAndDraw();
}

function renderBurnFlux() {
  const line = $('burn-flux');
  if (!line) return;
  const fluxes = [];
  const ratios = [];
  let okRows = 0;
  burn.rows.forEach((row, i) => {
    const entry = burn.derived[i];
    if (!entry?.ok) return;
    okRows += 1;
    if (entry.flux > 0) fluxes.push(entry.flux);
    const ratio = portThroat(row);
    if (Number.isFinite(ratio)) ratios.push(ratio);
  });
  const parts = [];
  if (fluxes.length === 1) {
    parts.push(`The firing's peak port mass flux was ${fluxText(fluxes[0])} ${fluxUnit()}.`);
  } else if (fluxes.length > 1) {
    parts.push(
      `The firings' peak port mass flux ran from ${fluxText(Math.min(...fluxes))} to ${fluxText(Math.max(...fluxes))} ${fluxUnit()}.`,
    );
  } else if (!endBurner() && okRows > 0) {
    parts.push(
      solveDensityLbIn3() === null
        ? 'Solve the recipe on the Formulation page to see each firing\'s peak port mass flux: it needs the propellant\'s density.'
        : 'Fill in each firing\'s grain length and how many grains to see its peak port mass flux.',
    );
  }
  const low = ratios.filter((ratio) => ratio < 2);
  const lowest = ratios.length ? fmt(Math.min(...ratios), 1) : '';
  const tail = 'where erosive burning is likely, so the fitted law may already hold some of it.';
  if (low.length === 1) parts.push(`One firing started below a port-to-throat area ratio of 2 (${lowest}), ${tail}`);
  else if (low.length > 1) parts.push(`${low.length} firings started below a port-to-throat area ratio of 2 (lowest ${lowest}), ${tail}`);
  else if (ratios.length) {
    parts.push(
      `Every firing started at a port-to-throat area ratio of ${lowest} or more, the usual rule for keeping erosive burning out of a fit.`,
    );
  }
  line.textContent = parts.join(' ');
  line.hidden = !parts.length;
}

function renderBurnTiles(fit) {
  const L = burnL();
  const P = burnP();
  const rd = rateDecimals();
  const si = burnSI();
  const aShown = si ? fit.a_si : fit.a;
  const aOther = si ? `${significant(fit.a, 4)} in/s·psi⁻ⁿ` : `${significant(fit.a_si, 4)} mm/s·MPa⁻ⁿ`;
  let nSub = '';
  if (fit.n >= 0.6) nSub = 'high: pressure-sensitive';
  else if (fit.n <= 0) nSub = 'non-physical: check data';
  let quality = `${fit.tests_used} firings`;
  if (fit.tests_used < 3) quality += ' · two firings fit exactly; add more to check';
  else if (fit.r_squared < 0.9) quality += ' · scattered data, treat with caution';
  const chamber = pcPsi();
  const chamberText = chamber > 0 ? burnPressureText(chamber) : '—';
  $('burn-tiles').replaceChildren(
    tile('Coefficient a', String(significant(aShown, 4)), `${L}/s·${P}⁻ⁿ`, aOther, true,
      'Coefficient a of the fitted burn rate law r = a·Pⁿ, in the units shown.'),
    tile('Exponent n', fmt(fit.n, 3), '', nSub, true,
      'Pressure exponent of the fitted law. Near or above 0.6, the motor is sensitive to small changes.'),
    tile('Fit quality R²', fmt(fit.r_squared, 4), '', quality, false,
      'How closely the firings follow the fitted law; 1 is a perfect fit.'),
    tile(`Rate at ${chamberText} ${P}`, chamber > 0 ? fmt(lawRate(fit, chamber), rd) : '—', `${L}/s`,
      'chamber pressure from Formulation', false,
      'Burn rate the fitted law gives at the chamber pressure set on the Formulation page.'),
  );
}

function renderBurnChart(fit) {
  const si = burnSI();
  const points = [];
  burn.rows.forEach((row, i) => {
    const entry = burn.derived[i];
    if (!entry?.ok) return;
    const shown = si ? entry.pressure_psi / PSI_PER_MPA : entry.pressure_psi;
    points.push([shown, entry.rate, row.label || `Test ${i + 1}`]);
  });
  const pressures = points.map(([p]) => p);
  const lo = 0.7 * Math.min(...pressures);
  const hi = 1.4 * Math.max(...pressures);
  const line = [];
  for (let i = 0; i <= 40; i++) {
    const p = lo * (hi / lo) ** (i / 40);
    line.push([p, lawRate(fit, si ? p * PSI_PER_MPA : p)]);
  }
  const chamber = pcPsi();
  lineChart($('burn-chart'), {
    series: [
      { name: 'Fit r = a·Pⁿ', color: cssVar('--series-1'), points: line },
      { name: 'Test firings', color: cssVar('--series-2'), points, marks: true },
    ],
    xLabel: `Chamber pressure (${burnP()})`,
    yLabel: `Burn rate (${burnL()}/s)`,
    logX: true,
    logY: true,
    fmtX: (x) => fmt(x, x < 10 ? 1 : 0),
    fmtY: (y) => fmt(y, y < 1 ? 3 : y < 10 ? 2 : 1),
    marker: chamber > 0 ? { x: si ? chamber / PSI_PER_MPA : chamber, label: 'Formulation pressure' } : undefined,
  });
}

export function renderBurnOutputs() {
  if (!$('burn-table')) return;
  const hasRows = burn.rows.length > 0;
  renderRowOutputs();
  const message = $('burn-msg');
  message.textContent = hasRows ? burn.message : '';
  message.hidden = !hasRows || !burn.message;
  $('burn-empty').hidden = hasRows;
  $('burn-table-wrap').hidden = !hasRows;
  $('burn-clear').disabled = !hasRows;
  $('burn-eff-wrap').hidden = burn.mode !== 'kn';
  $('burn-mode-note').hidden = burn.mode !== 'kn';
  syncCstarOverride('burn');
  renderBurnCalibration();
  const fit = burn.fit;
  $('burn-out').hidden = !fit;
  if (fit) {
    renderBurnTiles(fit);
    $('burn-source').textContent = Number.isFinite(fit.estimated_eff)
      ? `Pressures were estimated from Kn at ${fmt(fit.estimated_eff, 0)}% c* efficiency, not measured. The exponent n does not depend on that efficiency; the coefficient a does.`
      : '';
    renderBurnFlux();
    renderBurnChart(fit);
  }
  callView('renderLaws');
  renderKn();
}

// ---- Clear all ------------------------------------------------------------------------------------

function disarmClear() {
  clearTimeout(burnClearTimer);
  burnClearTimer = null;
  const button = $('burn-clear');
  if (button) {
    button.textContent = 'Clear all';
    delete button.dataset.armed;
  }
}

function pressClear() {
  const button = $('burn-clear');
  if (button.dataset.armed) {
    disarmClear();
    burn.rows = [];
    burn.derived = [];
    burn.fit = null;
    burn.message = '';
    renderBurn();
    return;
  }
  const count = burn.rows.length;
  button.dataset.armed = '1';
  button.textContent = `Click again to clear ${count} firing${count === 1 ? '' : 's'}`;
  burnClearTimer = setTimeout(disarmClear, CLEAR_ARM_MS);
}

// ---- Unit switch ------------------------------------------------------------------------------------

function convertRows(from, to) {
  const lengthFactor = to === 'si' ? MM_PER_IN : 1 / MM_PER_IN;
  const pressureFactor = to === 'si' ? 1 / PSI_PER_MPA : PSI_PER_MPA;
  for (const row of burn.rows) {
    const memory = burnRowMemory.get(row);
    const typed = {};
    const converted = {};
    for (const key of [...BURN_LENGTH_KEYS, 'pressure']) {
      typed[key] = row[key];
      const factor = key === 'pressure' ? pressureFactor : lengthFactor;
      const untouched = memory && memory.from === to && row[key] === memory.converted[key];
      row[key] = untouched ? memory.typed[key] : significant(row[key] * factor, 10);
      converted[key] = row[key];
    }
    burnRowMemory.set(row, { from, typed, converted });
  }
}

export async function setBurnUnits(next) {
  next = next === 'si' ? 'si' : 'imperial';
  if (next === burn.units) return;
  const from = burn.units;
  convertRows(from, next);
  const settings = knSettings();
  burn.units = next;
  applyKnSettings(settings);
  callView('manualUnitsChanged', from, next);
  if ($('burn-units').value !== next) $('burn-units').value = next;
  await fitBurn();
  renderBurn();
}

// ---- Kn and nozzle throat card ------------------------------------------------------------------------

const KN_FIELDS = ['p', 'eff', 'od', 'core', 'length', 'count'];

export function knSettings() {
  const settings = { units: burn.units };
  for (const key of KN_FIELDS) settings[key] = $(`kn-${key}`)?.value ?? '';
  settings.eff_own = Boolean($('kn-eff-own')?.checked);
  return settings;
}

export function applyKnSettings(saved) {
  if (saved === null || typeof saved !== 'object' || Array.isArray(saved)) return;
  const converting = saved.units !== undefined && saved.units !== burn.units;
  const lengthFactor = converting ? (burn.units === 'si' ? MM_PER_IN : 1 / MM_PER_IN) : 1;
  const pressureFactor = converting ? (burn.units === 'si' ? 1 / PSI_PER_MPA : PSI_PER_MPA) : 1;
  for (const key of KN_FIELDS) {
    const value = saved[key];
    if (value === undefined || value === null || value === '') continue;
    const box = $(`kn-${key}`);
    if (!box) continue;
    const factor = key === 'p' ? pressureFactor : ['od', 'core', 'length'].includes(key) ? lengthFactor : null;
    const number = Number(value);
    box.value = factor !== null && String(value).trim() !== '' && Number.isFinite(number)
      ? String(significant(number * factor, 6))
      : String(value);
  }
}

function showKnError(message) {
  const box = $('kn-error');
  box.textContent = message ?? '';
  box.hidden = !message;
}

function knMessage(message) {
  showKnError(message);
  $('kn-tiles').replaceChildren();
  $('kn-chart').replaceChildren();
  $('kn-note').textContent = '';
}

export function renderKn() {
  const card = $('kn-card');
  if (!card) return;
  const law = callView('activeFit');
  card.hidden = !law;
  if (!law) return;
  const L = burnL();
  const P = burnP();
  const si = burnSI();
  $('kn-p-label').textContent = `Peak chamber pressure (${P})`;
  $('kn-od-label').textContent = `Grain OD (${L})`;
  $('kn-core-label').textContent = `Core diameter (${L})`;
  $('kn-length-label').textContent = `Grain length (${L})`;
  syncCstarOverride('kn');
  if (!shared.lastResult) return knMessage('Solve the recipe on the Formulation page first; Kn needs its c* and density.');
  if (!shared.lastResult.density_known) return knMessage('An ingredient has no density, so Kn cannot be worked out.');
  const pBox = $('kn-p');
  if (pBox.value.trim() === '' && pcPsi() > 0) {
    pBox.value = si ? String(Number((pcPsi() / PSI_PER_MPA).toFixed(2))) : String(pcPsi());
  }
  const eff = pageCstarPct('kn');
  if (!(eff > 0) || eff > 100) return knMessage('c* efficiency must be between 1 and 100 percent.');

  const peak = toPsi(fieldNumber('kn-p'));
  const od = fieldNumber('kn-od');
  const length = fieldNumber('kn-length');
  const entered = od > 0 || length > 0;
  const inches = (value) => (Number.isFinite(value) ? toInches(value) : 0);
  const count = fieldNumber('kn-count');
  const pressures = [];
  if (Number.isFinite(peak)) {
    const lo = Math.max(50, 0.2 * peak);
    const hi = Math.max(2 * peak, 2 * lo);
    for (let i = 0; i <= 40; i++) pressures.push(lo + ((hi - lo) * i) / 40);
  }
  const density = shared.lastResult.density_g_cc / G_CC_PER_LB_IN3;
  const cstar = (shared.lastResult.shifting.cstar_ft_s * eff) / 100;
  const req = {
    ballistics: { a: law.a, n: law.n, density_lb_in3: density, cstar_ft_s: cstar },
    pressures_psi: pressures,
    grains: entered
      ? { od_in: inches(od), core_in: inches(fieldNumber('kn-core')), length_in: inches(length), count: Number.isFinite(count) ? count : 0 }
      : null,
    peak_psi: Number.isFinite(peak) ? peak : 0,
  };
  const seq = ++knSeq;
  return callCommand('kn_design', { req })
    .then((answer) => {
      if (seq !== knSeq) return;
      drawKn(answer, { peak, eff, cstar, L, P, si });
    })
    .catch((error) => {
      if (seq === knSeq) knMessage(errText(error));
    });
}

function drawKn(answer, { peak, eff, cstar, L, P, si }) {
  showKnError(answer.design_error);
  const design = answer.design;
  const tiles = [
    tile(`Kn for ${burnPressureText(peak)} ${P}`, fmt(answer.kn_target, 0), '', 'burning area ÷ throat area', true,
      'Kn the motor needs at its peak to reach this chamber pressure with the fitted burn rate.'),
  ];
  if (design) {
    const diameter = si ? fmt(design.throat_dia_in * MM_PER_IN, 2) : fmt(design.throat_dia_in, 3);
    const other = si ? `${fmt(design.throat_dia_in, 3)} in` : `${fmt(design.throat_dia_in * MM_PER_IN, 2)} mm`;
    const web = si ? fmt(design.web_in * MM_PER_IN, 1) : fmt(design.web_in, 3);
    tiles.push(
      tile('Throat diameter', diameter, L, other, true, 'Nozzle throat that gives the peak pressure you asked for with these grains.'),
      tile('At ignition', burnPressureText(design.p_initial_psi), P, `Kn ${fmt(design.kn_initial, 0)}`, false,
        'Chamber pressure and Kn when the grains first light.'),
      tile('Peak', burnPressureText(design.p_peak_psi), P, `Kn ${fmt(design.kn_peak, 0)}`, false,
        'Highest chamber pressure and Kn during the burn.'),
      tile('At burnout', burnPressureText(design.p_final_psi), P, `Kn ${fmt(design.kn_final, 0)}`, false,
        'Chamber pressure and Kn just before the web burns through.'),
      tile('Propellant', fmt(design.volume_in3 * 16.387064 * shared.lastResult.density_g_cc, 0), 'g',
        `ideal density · web ${web} ${L}`, false, 'Mass of the grains at the recipe\'s ideal density.'),
    );
  }
  $('kn-tiles').replaceChildren(...tiles);
  const effText = fmt(eff, Number.isInteger(eff) ? 0 : 1);
  $('kn-note').textContent =
    (design ? '' : 'Enter grain dimensions to size the throat. ') +
    `Uses c* ${fmt(U.v(cstar), 0)} ${U.V()} (${effText}% of ideal). Steady-state estimate: no erosive burning or start-up transient. Confirm in BurnSim and stay inside your casing's rating.`;
  const shown = (psi) => (si ? psi / PSI_PER_MPA : psi);
  const decimals = si ? 2 : 0;
  lineChart($('kn-chart'), {
    series: [{ name: 'Kn needed', color: cssVar('--series-1'), points: answer.table.map(([psi, kn]) => [shown(psi), kn]) }],
    xLabel: `Chamber pressure (${P})`,
    yLabel: 'Kn',
    fmtX: (x) => fmt(x, decimals),
    fmtY: (y) => fmt(y, 0),
    marker: { x: shown(peak), label: 'target' },
  });
}

// ---- Wiring ---------------------------------------------------------------------------------------------

export function wireBurn() {
  // The firings follow the page's unit system; the select's own change converts them.
  onChange('units', (next) => {
    const burnUnits = $('burn-units');
    if (burnUnits && burnUnits.value !== next) {
      burnUnits.value = next;
      burnUnits.dispatchEvent(new Event('change'));
    }
  });
  if (!$('burn-table')) return;
  $('burn-add').addEventListener('click', addFiring);
  $('burn-import-om').addEventListener('click', importOpenMotorFiring);
  $('burn-clear').addEventListener('click', pressClear);
  $('burn-grain').addEventListener('change', async (event) => {
    burn.grain = event.target.value === 'end' ? 'end' : 'bates';
    await fitBurn();
    renderBurn();
  });
  $('burn-mode').addEventListener('change', async (event) => {
    burn.mode = event.target.value === 'kn' ? 'kn' : 'measured';
    await fitBurn();
    renderBurn();
  });
  $('burn-eff').addEventListener('input', refitAndDraw);
  $('burn-calib-use').addEventListener('click', useCalibration);
  $('burn-units').addEventListener('change', (event) => setBurnUnits(event.target.value));
  for (const key of KN_FIELDS) $(`kn-${key}`).addEventListener('input', () => renderKn());
  let resizeTimer = null;
  window.addEventListener('resize', () => {
    clearTimeout(resizeTimer);
    resizeTimer = setTimeout(() => {
      if (burn.fit && isViewShown('burn')) renderBurnOutputs();
    }, 100);
  });
  renderBurn();
}
