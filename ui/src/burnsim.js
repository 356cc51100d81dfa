// The BurnSim 4 card of the Export view: the recipe's propellant, built from the newest solve, the law
// in force and the card's c* efficiency, written straight into BurnSim's list or saved as a file of
// one entry. After an "exists" answer the button replaces that entry's numbers on the next press.

import { shared } from './store.js';
import { callCommand } from './bridge.js';
import { $, errText, fileStem, fmt, pcPsi, totalGrams, wholeOrOne } from './frame.js';
import { displayName, ingName, pageCstarPct, syncCstarOverride } from './formulation.js';
import { G_CC_PER_LB_IN3 } from './burn.js';
import { activeFit } from './laws.js';
import { exportError, significantText, wireOneRun } from './export.js';

// True only after an "exists" answer, until the card is drawn again.
let bsReplace = false;

// The propellant BurnSim is sent, or null before the first solve. Throws when the card's efficiency
// is out of range.
function burnsimPropellant() {
  const result = shared.lastResult;
  if (!result) return null;
  const percent = pageCstarPct('bs');
  if (!(percent > 0 && percent <= 100)) throw new Error('c* efficiency must be between 1 and 100 percent.');
  const fit = activeFit();
  const ideal = result.shifting.cstar_ft_s;
  const total = totalGrams();
  const mix = shared.recipe
    .filter((line) => line.grams > 0)
    .map((line) => `${fmt((100 * line.grams) / total, 1)}% ${displayName(ingName(line.index))}`)
    .join(', ');
  const sentAt = percent < 100 ? `, sent at ${wholeOrOne(percent)}%.` : '.';
  const rate = fit
    ? `Burn rate fitted to ${fit.tests_used} firings (R² ${fmt(fit.r_squared, 3)}).`
    : 'Burn rate not characterized: a and n are zero.';
  return {
    name: $('recipe-name').value.trim(),
    cstar_ft_s: (ideal * percent) / 100,
    a: fit ? fit.a : 0,
    n: fit ? fit.n : 0,
    density_lb_in3: result.density_known ? result.density_g_cc / G_CC_PER_LB_IN3 : 0,
    gamma: result.chamber.gamma,
    molar_mass: result.chamber.mol_weight,
    notes: [`From Ombrel: ${mix}.`, `Ideal c* ${fmt(ideal, 0)} ft/s at ${fmt(pcPsi(), 0)} psi${sentAt}`, rate].join(' '),
  };
}

function setBurnSimReplace(armed) {
  bsReplace = armed;
  $('bs-add').textContent = armed ? 'Update in BurnSim 4' : 'Add to BurnSim 4';
}

export function renderBurnSim() {
  const values = $('bs-values');
  setBurnSimReplace(false);
  syncCstarOverride('bs');
  $('bs-status').textContent = '';
  let propellant;
  try {
    propellant = burnsimPropellant();
  } catch (error) {
    values.textContent = errText(error);
    return;
  }
  if (!propellant) {
    values.textContent = '';
    return;
  }
  const density = propellant.density_lb_in3 > 0 ? `${fmt(propellant.density_lb_in3, 4)} lb/in³` : 'unknown';
  const rate = activeFit()
    ? `a ${significantText(propellant.a)}, n ${fmt(propellant.n, 4)}`
    : 'no burn rate (a and n sent as 0; set them in BurnSim)';
  values.textContent =
    `Will send: c* ${fmt(propellant.cstar_ft_s, 0)} ft/s · density ${density} · gamma ${fmt(propellant.gamma, 4)} · ` +
    `molecular weight ${fmt(propellant.molar_mass, 2)} · ${rate}`;
}

const BURNSIM_STATUS = {
  added: (name) => `Added "${name}" to BurnSim 4. Start BurnSim and choose it on the Propellant tab.`,
  updated: (name) => `Updated "${name}" in BurnSim 4. Its notes and burn rate data were kept.`,
  exists: (name) =>
    `BurnSim 4 already has a propellant named "${name}". Click Update to replace its values, or rename the recipe to add it as a new one.`,
  missing: (name, path) => `BurnSim 4's propellant list was not found (${path}). Run BurnSim 4 once, or use Save as file.`,
};

async function burnsimAdd() {
  exportError(null);
  try {
    const propellant = burnsimPropellant();
    if (!propellant) return;
    const answer = await callCommand('burnsim_add', { propellant, replace: bsReplace });
    const status = BURNSIM_STATUS[answer?.status];
    $('bs-status').textContent = status ? status(propellant.name, answer.path) : '';
    setBurnSimReplace(answer?.status === 'exists');
  } catch (error) {
    exportError(errText(error), 'bs-card');
  }
}

async function burnsimSave() {
  exportError(null);
  try {
    const propellant = burnsimPropellant();
    if (!propellant) return;
    const path = await callCommand('burnsim_save', { propellant, suggested: `${fileStem()} burnsim.xml` });
    if (path !== null && path !== undefined) $('bs-status').textContent = `Saved to ${path}`;
  } catch (error) {
    exportError(errText(error), 'bs-card');
  }
}

export function wireBurnSim() {
  wireOneRun('bs-add', burnsimAdd);
  wireOneRun('bs-save', burnsimSave);
  $('bs-eff').addEventListener('input', renderBurnSim);
}
