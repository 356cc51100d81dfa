// The propellant record for Brakel: built from the last solve, the burn-rate law in force, the user's
// pins, the composition, the erosive constants and the firings of the Burn Rate page, then stamped with
// the recipe's identity. The record's compact text is the fingerprint that decides whether a publication
// is a new revision, and the Batch Sheet compares it too, so it is built from the page state alone, in a
// fixed key order, with nothing that changes by itself (no clock).

import { shared } from './store.js';
import { callCommand } from './bridge.js';
import {
  $, M_PER_FT, U, activeItems, callView, effValue, errText, fileStem, fmt, pctText, totalGrams,
} from './frame.js';
import { displayName, ingName } from './formulation.js';
import { burn, firingMassFlux } from './burn.js';
import { PA_PER_PSI, activeLaw, lawDocuments } from './laws.js';
import { compositionBlock } from './composition.js';
import { exportHash, fromRecipe, hasUnsavedWork, newRecipeId, setRecipeIdentity } from './recipe.js';
import { exportError } from './export.js';

// 10⁹ Pa in psi: a law with no stated range and no firings is sent as valid everywhere.
const UNBOUNDED_PSI = 1e9 / PA_PER_PSI;

// The nine values openMotor takes, or null without a solve or a law in force.
export function openmotorPropellant() {
  const law = activeLaw();
  if (!shared.lastResult || !law) return null;
  const [min, max] = lawPressureRange(law);
  return {
    name: $('recipe-name').value.trim(),
    density_g_cc: shared.lastResult.density_known ? shared.lastResult.density_g_cc : 0,
    a: law.a,
    n: law.n,
    gamma: shared.lastResult.chamber.gamma,
    chamber_t_k: shared.lastResult.chamber.t_k,
    molar_mass: shared.lastResult.chamber.mol_weight,
    min_pressure_psi: min,
    max_pressure_psi: max,
  };
}

// The law's own range; else that of the usable firings; else everything.
function lawPressureRange(law) {
  const range = law.valid_psi;
  if (Array.isArray(range) && range.length === 2 && range.every(Number.isFinite)) return [range[0], range[1]];
  const pressures = burn.derived.filter((entry) => entry?.ok).map((entry) => entry.pressure_psi);
  if (pressures.length) return [Math.min(...pressures), Math.max(...pressures)];
  return [0, UNBOUNDED_PSI];
}

// One gas station in SI from a transport station of the result, or null.
function brakelGas(t, r = shared.lastResult) {
  if (!t || !r || !(r.total_mass_g > 0)) return null;
  return {
    viscosity: t.viscosity_mp * 1e-4,
    conductivity: t.conductivity_mw * 0.1,
    prandtl: t.prandtl,
    cp: t.cp_gas_j_kg_k,
    gas_molar_mass: t.gas_mol_weight,
    condensed_mass_fraction: Math.min(1, Math.max(0, 1 - t.gas_mass_g / r.total_mass_g)),
  };
}

// The value the user pinned for a property, converted; null when it is not pinned.
function pinnedFor(key, convert = (value) => value) {
  const value = callView('effective', key);
  return value?.pinned ? convert(value.value) : null;
}

// "80% AP, 20% HTPB": each line's share rounded to one decimal, without trailing zeros.
function ingredientLine() {
  const total = totalGrams();
  return activeItems()
    .map((line) => `${Number(((100 * line.grams) / total).toFixed(1))}% ${displayName(ingName(line.index))}`)
    .join(', ');
}

// The record without id and revision, or null without a solve or a law in force. `flux`: one port
// mass flux (or null) per firing row, as firingMassFlux answers.
export function brakelPropellant(flux = null) {
  const base = openmotorPropellant();
  if (!base) return null;
  const r = shared.lastResult;
  const stations = {
    chamber: brakelGas(r.transport?.chamber, r),
    throat: brakelGas(r.transport?.throat, r),
    exit: brakelGas(r.transport?.exhaust, r),
  };
  if (stations.chamber) {
    const pins = [
      ['mu_gas', 'viscosity'],
      ['Pr', 'prandtl'],
      ['cp_gas', 'cp'],
      ['M_gas_kg_per_kmol', 'gas_molar_mass'],
      ['condensed_mass_frac', 'condensed_mass_fraction'],
    ];
    for (const [key, member] of pins) stations.chamber[member] = pinnedFor(key) ?? stations.chamber[member];
  }
  const density = pinnedFor('rho_p', (kg_m3) => kg_m3 / 1000);
  if (density !== null) base.density_g_cc = density;
  base.chamber_t_k = pinnedFor('T_flame') ?? base.chamber_t_k;
  base.gamma = pinnedFor('gamma') ?? base.gamma;

  const shifting = r.shifting?.cstar_ft_s;
  const tests = [];
  burn.derived.forEach((entry, i) => {
    if (!entry?.ok) return;
    const massFlux = Array.isArray(flux) && flux[i] > 0 ? flux[i] : null;
    tests.push({ pressure_psi: entry.pressure_psi, rate_in_s: entry.rate_in_s, mass_flux_lb_in2_s: massFlux });
  });
  const notes = [$('recipe-notes').value.trim(), ingredientLine()].filter(Boolean).join('\n');
  const hasGas = stations.chamber || stations.throat || stations.exit;
  return {
    ...base,
    properties: callView('propertyQuantities') ?? {},
    burn_rate_laws: lawDocuments(),
    erosive_sets: callView('erosiveSetDocuments') ?? [],
    gas_estimated: callView('gasEstimated', r) === true,
    cstar_ft_s: pinnedFor('cstar', (m_s) => m_s / M_PER_FT) ?? (shifting > 0 ? shifting : null),
    cstar_efficiency: effValue('eff-cstar'),
    gas: hasGas ? stations : null,
    composition: compositionBlock(),
    burn_law_estimated: activeLaw()?.provenance === 'estimated',
    tests,
    notes,
  };
}

// The record with the recipe's identity, and the step that keeps that identity once the file is written.
function stampForExport(p) {
  const fingerprint = exportHash(JSON.stringify(p));
  const id = fromRecipe.recipeId ?? newRecipeId();
  const revision = fingerprint === fromRecipe.recipeExportHash ? Math.max(1, fromRecipe.recipeRevision) : fromRecipe.recipeRevision + 1;
  return {
    propellant: { ...p, id, revision },
    commit(written) {
      setRecipeIdentity(id, written ? written : revision, fingerprint);
    },
  };
}

// What the status line adds after a publication.
function identityNote() {
  return hasUnsavedWork()
    ? ` Revision ${fromRecipe.recipeRevision}; save the recipe to keep it with this propellant.`
    : ` Revision ${fromRecipe.recipeRevision}.`;
}

// ---- The Brakel card of the Export view -----------------------------------------------------------

// Four significant digits; a mantissa and a signed exponent below 1e-6 and from 1e4 on ("3.215e-7").
function coefficientText(value) {
  return Number.isFinite(value) ? value.toPrecision(4) : '—';
}

// What a publication of this record would carry, as one sentence.
function brakelValuesText(record) {
  const density = record.density_g_cc > 0 ? `${fmt(record.density_g_cc * 1000, 0)} kg/m³` : 'unknown';
  // a in m/s at 1 Pa from in/s at 1 psi.
  const aSi = (record.a * 0.0254) / PA_PER_PSI ** record.n;
  const cstar = record.cstar_ft_s ? `${fmt(record.cstar_ft_s * M_PER_FT, 0)} m/s` : 'unknown';
  const count = record.tests.length;
  const parts = [
    `Will save: density ${density}`,
    `a ${coefficientText(aSi)} m/(s·Paⁿ), n ${fmt(record.n, 4)}`,
    `specific heat ratio ${fmt(record.gamma, 4)}`,
    `combustion temperature ${fmt(record.chamber_t_k, 0)} K`,
    `molar mass ${fmt(record.molar_mass, 3)} g/mol`,
    `ideal c* ${cstar} at ${pctText(record.cstar_efficiency * 100)} efficiency`,
    `${count} test firing${count === 1 ? '' : 's'} from ${U.pText(record.min_pressure_psi, 0)} to ${U.pText(record.max_pressure_psi, 0)}.`,
  ];
  let text = parts.join(' · ');
  if (record.gas?.chamber) {
    text +=
      ' Also the gas viscosity, thermal conductivity, Prandtl number and heat capacity at the chamber, throat and exit,' +
      ' which Brakel needs for erosive burning.';
  }
  if (fromRecipe.recipeId !== null) text += ` Already in the library as revision ${fromRecipe.recipeRevision}.`;
  if (record.burn_law_estimated) text += ' The burn rate pressures were estimated from Kn, not measured.';
  return text;
}

// The values line and the buttons; the status line is left alone.
function drawBrakelValues() {
  const record = brakelPropellant();
  $('bk-save').disabled = !record;
  $('bk-library').disabled = !record;
  const values = $('bk-values');
  if (!shared.lastResult) values.textContent = '';
  else if (!record) values.textContent = 'Brakel needs a burn rate. Fit one on the Burn Rate page first.';
  else values.textContent = brakelValuesText(record);
}

export function renderBrakel() {
  if (!$('bk-values')) return;
  brakelStatus('');
  drawBrakelValues();
}

function brakelStatus(message) {
  $('bk-status').textContent = message ?? '';
}

// The record with its firings' port mass flux, stamped with the recipe's identity; null when there is
// nothing to publish.
async function stampedBrakelRecord() {
  const flux = await firingMassFlux();
  const record = brakelPropellant(flux);
  return record ? stampForExport(record) : null;
}

async function addToBrakelLibrary() {
  exportError(null);
  try {
    const stamped = await stampedBrakelRecord();
    if (!stamped) return;
    const { propellant } = stamped;
    let answer = await callCommand('brakel_library_add', { propellant });
    if (answer.name_taken_by) {
      if (!(await askReplaceName(propellant.name, answer.name_taken_by))) {
        brakelStatus(
          `Nothing was added: the library already has a different propellant called "${propellant.name}". ` +
            'Rename this recipe on the Formulation page, then add it again.',
        );
        return;
      }
      answer = await callCommand('brakel_library_add', { propellant, replaceOther: true });
    }
    stamped.commit(answer.revision);
    const note = answer.replaced.length
      ? ` It replaced ${answer.replaced.join(', ')}, the same propellant under its old name.`
      : '';
    drawBrakelValues();
    brakelStatus(`Added to the Brakel library: ${answer.path}.${note}${identityNote()}`);
  } catch (error) {
    exportError(errText(error), 'export-brakel-card');
  }
}

async function saveForBrakel() {
  exportError(null);
  try {
    const stamped = await stampedBrakelRecord();
    if (!stamped) return;
    const path = await callCommand('brakel_save', { propellant: stamped.propellant, suggested: `${fileStem()}.vmprop` });
    if (path === null || path === undefined) return;
    stamped.commit();
    drawBrakelValues();
    brakelStatus(`Saved to ${path}.${identityNote()}`);
  } catch (error) {
    exportError(errText(error), 'export-brakel-card');
  }
}

// ---- The name question ----------------------------------------------------------------------------

let nameAnswer = null; // the open question's resolve function

// Resolves true to replace the propellant `holder` ({id, revision, generator}) that holds `name` in the
// library, false to leave it. A second question while one is open is answered false at once.
function askReplaceName(name, holder) {
  if (nameAnswer !== null) return Promise.resolve(false);
  $('name-text').textContent =
    `Brakel's library already has a propellant called "${name}" (revision ${holder.revision}), and it is a ` +
    'different one from this recipe. This recipe may be a copy saved under the same name, or a new recipe that ' +
    'happens to share it. If you replace it, Brakel designs that use the other one will no longer find it.';
  const dialog = $('name-dialog');
  return new Promise((resolve) => {
    nameAnswer = resolve;
    if (typeof dialog.showModal === 'function') dialog.showModal();
    else dialog.setAttribute('open', '');
    $('name-cancel').focus();
  });
}

function answerName(replace) {
  const dialog = $('name-dialog');
  if (typeof dialog.close === 'function' && dialog.open) dialog.close();
  else dialog.removeAttribute('open');
  const resolve = nameAnswer;
  nameAnswer = null;
  if (resolve) resolve(replace);
}

// One run per button at a time, so a second click while a dialog is open starts nothing.
export function wireBrakel() {
  for (const [id, handler] of [['bk-library', addToBrakelLibrary], ['bk-save', saveForBrakel]]) {
    let running = false;
    $(id).addEventListener('click', () => {
      if (running) return;
      running = true;
      handler().finally(() => {
        running = false;
      });
    });
  }
  const dialog = $('name-dialog');
  // Escape: the dialog's own cancel, answered as leaving the library alone.
  dialog.addEventListener('cancel', (event) => {
    event.preventDefault();
    answerName(false);
  });
  dialog.addEventListener('close', () => answerName(false));
  $('name-cancel').addEventListener('click', () => answerName(false));
  $('name-replace').addEventListener('click', () => answerName(true));
}
