// The Export view: the newest solve as a summary text and as CSV (copy, save as text, save as CSV),
// the PDF data sheet and the recipe's ingredients as QORCODED records. Everything here is built from
// `lastResult` and the Formulation view's fields as they are now; nothing is solved here except by
// the data-sheet command. The BurnSim 4, openMotor and Brakel cards share the error and status lines
// and are redrawn through their own hooks.

import { onChange, shared } from './store.js';
import { callCommand } from './bridge.js';
import {
  $, EOL, IS_MAC, M_PER_FT, NOTICE, PSI_PER_MPA, activeItems, baseRequest, callView, delivered, errText, fileStem,
  fmt, isViewShown, pcPsi, pePsi, today, totalGrams,
} from './frame.js';
import { gasYield, impetus, smokeName } from './readings.js';
import { displayName, ingName } from './formulation.js';
import { activeFit } from './laws.js';

const CREDIT_LINE = 'Ideal thermochemical values from Ombrel (Velmora, velmora.com).';
const COPY_FAILED = IS_MAC
  ? 'Could not copy. Select the text and press ⌘C.'
  : 'Could not copy. Select the text and press Ctrl+C.';

// Buttons of the view that need a summary; the BurnSim card's two are among them.
const EXPORT_BUTTONS = ['export-copy', 'export-save-txt', 'export-save-csv', 'export-daf', 'export-pdf', 'bs-add', 'bs-save'];

// ---- Number texts ---------------------------------------------------------------------------------

// Rounded to `decimals` on the double's exact value, halves away from zero, no grouping.
function fixedText(value, decimals) {
  if (typeof value !== 'number' || !Number.isFinite(value)) return String(value);
  return value.toFixed(decimals);
}

// Four significant digits; exponential form ("1.235e+4", "1.200e-7") below 1e-6 and from 1e4 on.
export function significantText(value) {
  if (typeof value !== 'number' || !Number.isFinite(value)) return String(value);
  return value.toPrecision(4);
}

// ---- Rows and text --------------------------------------------------------------------------------

// The summary as rows [quantity, value, unit], or null without a solved recipe.
function exportRows() {
  const result = shared.lastResult;
  if (!result) return null;
  const total = totalGrams();
  const fit = activeFit();
  const rows = [];
  const row = (quantity, value, unit = '') => rows.push([quantity, value, unit]);

  row('Name', $('recipe-name').value.trim() || 'Untitled propellant');
  const notes = $('recipe-notes').value.trim();
  if (notes) row('Notes', notes.replace(/\s*[\r\n]\s*/g, ' / '));
  activeItems().forEach((line, at) => {
    row(at === 0 ? 'Mix' : '', `${fmt((100 * line.grams) / total, 2)}% ${displayName(ingName(line.index))}`);
  });

  // The conditions as the fields hold them now, not as the solve that produced the result had them.
  row('Chamber pressure', fmt(pcPsi(), 1), 'psi');
  row('Chamber pressure', fmt(pcPsi() / PSI_PER_MPA, 3), 'MPa');
  row('Exit pressure', fmt(pePsi(), 2), 'psi');
  row('Exit pressure', fmt(pePsi() / PSI_PER_MPA, 4), 'MPa');
  row('Product database', $('db').value === 'legacy' ? 'Legacy 7-term fits' : 'NASA CEA');
  row('Ionized species', $('ions').checked ? 'included' : 'left out');

  const density = result.density_g_cc;
  row('Density (ideal)', result.density_known ? fixedText(density / 27.6799, 5) : 'unknown', 'lb/in3');
  row('Density (ideal)', result.density_known ? fixedText(density, 4) : 'unknown', 'g/cc');

  const shifting = result.shifting;
  row('Characteristic velocity c* (shifting)', fixedText(shifting.cstar_ft_s, 0), 'ft/s');
  row('Characteristic velocity c* (shifting)', fixedText(shifting.cstar_ft_s * M_PER_FT, 0), 'm/s');
  row('Isp* (c*/g)', fixedText(shifting.cstar_ft_s / 32.174, 1), 's');
  row('Specific impulse (shifting)', fixedText(shifting.isp_s, 1), 's');
  row('Specific impulse (frozen)', fixedText(result.frozen.isp_s, 1), 's');
  if (result.frozen_at_throat) {
    row('Specific impulse (frozen at throat)', fixedText(result.frozen_at_throat.isp_s, 1), 's');
  }

  const factors = delivered();
  if (factors.active) {
    row('c* efficiency', fixedText(factors.cstar * 100, 1), '%');
    if (factors.angle > 0) {
      row('Nozzle divergence half-angle', fixedText(factors.angle, 1), 'degrees');
      row('Divergence factor', fixedText(factors.divergence * 100, 2), '%');
      row('Other nozzle losses (efficiency)', fixedText(factors.other * 100, 1), '%');
    }
    row('Nozzle efficiency', fixedText(factors.nozzle * 100, 1), '%');
    row('Delivered c*', fixedText(shifting.cstar_ft_s * factors.cstar, 0), 'ft/s');
    row('Delivered specific impulse (shifting)', fixedText(shifting.isp_s * factors.isp, 1), 's');
  }

  const chamber = result.chamber;
  const exhaust = result.exhaust;
  row('Chamber temperature', fixedText(chamber.t_k, 0), 'K');
  row('Ratio of specific heats (chamber)', fixedText(chamber.gamma, 4));
  row('Isentropic exponent (nozzle)', fixedText(shifting.isentropic_exponent, 4));
  row('Molecular weight (chamber)', fixedText(chamber.mol_weight, 3), 'g/mol');
  row('Ratio of specific heats (exit)', fixedText(exhaust.gamma, 4));
  row('Molecular weight (exit)', fixedText(exhaust.mol_weight, 3), 'g/mol');
  row('Exit temperature', fixedText(exhaust.t_k, 0), 'K');
  row('Optimum expansion ratio', fixedText(shifting.opt_expansion, 2));
  row('Gas yield (chamber)', fixedText(gasYield(result, chamber), 4), 'mol/g');
  row('Specific force n·R·T (chamber)', fixedText(impetus(result, chamber), 0), 'J/g');

  const balance = result.balance;
  if (balance) {
    row('Oxygen balance', fixedText(balance.oxygen_balance_pct, 1), '%');
    row('Equivalence ratio', balance.equivalence_ratio === null ? '' : fixedText(balance.equivalence_ratio, 3));
  }
  const chamberGas = result.transport?.chamber;
  if (chamberGas) {
    row('Gas viscosity (chamber)', fixedText(chamberGas.viscosity_mp, 4), 'millipoise');
    row('Gas thermal conductivity, frozen (chamber)', fixedText(chamberGas.conductivity_mw, 3), 'mW/cm-K');
    row('Prandtl number, frozen (chamber)', fixedText(chamberGas.prandtl, 4));
  }
  const throatGas = result.transport?.throat;
  if (throatGas) {
    row('Gas viscosity (throat)', fixedText(throatGas.viscosity_mp, 4), 'millipoise');
    row('Prandtl number, frozen (throat)', fixedText(throatGas.prandtl, 4));
  }
  const smoke = result.appearance ? smokeName(result.appearance) : null;
  if (smoke) {
    row('Smoke (estimate)', smoke);
    row('Particles in exhaust', fixedText(result.appearance.condensed_wt, 1), '% by mass');
    row('Hydrogen chloride in exhaust', fixedText(result.appearance.hcl_wt, 1), '% by mass');
  }

  if (fit) {
    row('Burn rate coefficient a', significantText(fit.a), 'in/s/psi^n');
    row('Burn rate coefficient a', significantText(fit.a_si), 'mm/s/MPa^n');
    row('Burn rate exponent n', fixedText(fit.n, 4));
    row('Burn rate fit R2', fixedText(fit.r_squared, 4), `${fit.tests_used} firings`);
    const estimated = fit.estimated_eff !== null && fit.estimated_eff !== undefined;
    row('Burn rate pressures', estimated ? `estimated from Kn at ${fmt(fit.estimated_eff, 0)}% c* efficiency` : 'measured');
  }
  return rows;
}

function isFictitious() {
  return callView('floorIsFictitious') === true;
}

// The rows as aligned lines: a quantity given twice in a row (a value in two unit systems) becomes
// one line with the second value in parentheses.
function exportText() {
  const rows = exportRows();
  if (!rows) return '';

  const entries = [];
  for (const [quantity, value, unit] of rows) {
    const text = unit ? `${value} ${unit}` : value;
    const previous = entries.at(-1);
    if (quantity && previous && previous.quantity === quantity && previous.second === undefined) {
      previous.second = text;
    } else {
      entries.push({ quantity, text });
    }
  }

  const width = Math.max(...entries.map((entry) => entry.quantity.length)) + 2;
  const lines = entries.map(({ quantity, text, second }) => {
    const label = (quantity ? `${quantity}:` : '').padEnd(width);
    return second === undefined ? `${label}${text}` : `${label}${text} (${second})`;
  });
  if (!activeFit()) lines.push('', 'Burn rate: not characterized. Enter test firings on the Burn Rate page.');
  lines.push('', CREDIT_LINE, 'Delivered performance is lower; verify with test firings.');

  const head = isFictitious() ? ['Ombrel propellant summary', '', NOTICE] : ['Ombrel propellant summary'];
  return [...head, '', ...lines].join('\n');
}

// The rows unmerged under a Quantity, Value, Unit head; every cell quoted, CR LF between rows.
function exportCsv(rows) {
  const cell = (text) => `"${String(text).replaceAll('"', '""')}"`;
  return [['Quantity', 'Value', 'Unit'], ...rows].map((row) => row.map(cell).join(',')).join('\r\n');
}

// ---- Drawing --------------------------------------------------------------------------------------

// The view's one error line, shared with the simulator and sibling-program cards; no message hides it.
// A message about a card's action is shown at the end of that card (`card`, its id), where the user
// pressed the button, and brought into sight; without a card it stands at the top of the view.
export function exportError(message, card) {
  const line = $('export-error');
  line.textContent = message ? String(message) : '';
  line.hidden = !message;
  if (!message) return;
  const place = card ? $(card) : null;
  if (place) place.append(line);
  else $('export-empty').before(line);
  line.scrollIntoView?.({ block: 'nearest' });
}

// This view's cards each have a status line of their own, beside their buttons.
const EXPORT_STATUS = { 'export-text-card': 'export-status', 'export-pdf-card': 'export-pdf-status', 'export-daf-card': 'export-daf-status' };

function exportStatus(message, card = 'export-text-card') {
  $(EXPORT_STATUS[card]).textContent = message ?? '';
}

export function renderExport() {
  exportError(null);
  for (const card of Object.keys(EXPORT_STATUS)) exportStatus('', card);
  const text = exportText();
  $('export-empty').hidden = text !== '';
  $('export-summary').hidden = text === '';
  $('export-summary').textContent = text;
  for (const id of EXPORT_BUTTONS) {
    const button = $(id);
    if (button) button.disabled = text === '';
  }
  callView('renderBurnSim');
  callView('renderOpenMotor');
  callView('renderBrakel');
}

// ---- Clipboard ------------------------------------------------------------------------------------

// Copies through the document's own copy command first: the system web views honour it only while
// the click is being handled, so it must run before anything is awaited. The asynchronous clipboard
// is the second choice.
export async function copyText(text) {
  const area = document.createElement('textarea');
  area.value = text;
  area.readOnly = true;
  area.tabIndex = -1;
  area.setAttribute('aria-hidden', 'true');
  Object.assign(area.style, { position: 'fixed', left: '-10000px', top: '0', width: '1px', height: '1px', opacity: '0' });
  const focused = document.activeElement;
  document.body.append(area);
  let copied = false;
  try {
    area.focus();
    area.select();
    copied = document.execCommand('copy') === true;
  } catch {
    copied = false;
  }
  area.remove();
  if (focused && typeof focused.focus === 'function') focused.focus();
  if (copied) return;
  if (typeof navigator === 'undefined' || typeof navigator.clipboard?.writeText !== 'function') {
    throw new Error('clipboard unavailable');
  }
  await navigator.clipboard.writeText(text);
}

// ---- Buttons --------------------------------------------------------------------------------------

// A save answered with a path says so in its card's status line; a cancelled dialog (null) changes
// nothing; a failure goes to the error line, in the card.
async function exportSave(run, card = 'export-text-card') {
  try {
    const path = await run();
    if (path !== null && path !== undefined) exportStatus(`Saved to ${path}`, card);
  } catch (error) {
    exportStatus('', card);
    exportError(errText(error), card);
  }
}

function copySummary() {
  exportError(null);
  // No await before copyText: its first step must run inside the click.
  return copyText(exportText()).then(
    () => exportStatus('Copied.'),
    () => {
      exportStatus('');
      exportError(COPY_FAILED, 'export-text-card');
    },
  );
}

function saveSummaryText() {
  return exportSave(() =>
    callCommand('save_text', { suggested: `${fileStem()}.txt`, text: exportText().replaceAll('\n', EOL), extension: 'txt' }),
  );
}

function saveSummaryCsv() {
  const rows = exportRows();
  if (!rows) return Promise.resolve();
  return exportSave(() => callCommand('save_text', { suggested: `${fileStem()}.csv`, text: exportCsv(rows), extension: 'csv' }));
}

function savePdf() {
  exportError(null);
  const fit = activeFit();
  const factors = delivered();
  const req = {
    base: baseRequest(),
    name: $('recipe-name').value.trim(),
    date: today(),
    burn: fit,
    burn_estimated_eff: fit?.estimated_eff ?? null,
    cstar_eff: factors.cstar,
    nozzle_eff: factors.nozzle,
    fictitious: isFictitious(),
  };
  return exportSave(() => callCommand('export_pdf', { req }), 'export-pdf-card');
}

function saveIngredientFile() {
  exportError(null);
  const ids = activeItems().map((line) => line.index);
  return exportSave(async () => {
    const records = await callCommand('qorcoded_records', { ids });
    return callCommand('save_text', { suggested: `${fileStem()}.daf`, text: records, extension: 'daf' });
  }, 'export-daf-card');
}

// One run of the button's handler at a time, so a second click while a dialog is open or a write is
// under way starts no second one. The simulator cards' buttons are wired through here too.
export function wireOneRun(id, handler) {
  let running = false;
  $(id).addEventListener('click', () => {
    if (running) return;
    running = true;
    Promise.resolve(handler()).finally(() => {
      running = false;
    });
  });
}

export function wireExport() {
  onChange('units', () => {
    if (isViewShown('export')) renderExport();
  });
  wireOneRun('export-copy', copySummary);
  wireOneRun('export-save-txt', saveSummaryText);
  wireOneRun('export-save-csv', saveSummaryCsv);
  wireOneRun('export-pdf', savePdf);
  wireOneRun('export-daf', saveIngredientFile);
}
