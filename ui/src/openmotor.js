// The openMotor card of the Export view: the recipe's propellant for openMotor's library, built from
// the newest solve and the law in force, with the c* openMotor will work out for itself. After an
// "exists" answer the button replaces that entry on the next press.

import { shared } from './store.js';
import { callCommand } from './bridge.js';
import { $, MM_PER_IN, M_PER_FT, U, errText, fmt } from './frame.js';
import { PA_PER_PSI, activeLaw } from './laws.js';
import { openmotorPropellant } from './brakel.js';
import { exportError, wireOneRun } from './export.js';

// The universal gas constant, J/(kmol·K).
const OPENMOTOR_GAS_CONSTANT = 8314.462618;
// True only after an "exists" answer, until the card is drawn again.
let omReplace = false;

// The ideal c* openMotor works out from k, T and M, in ft/s.
function openmotorCstar(propellant) {
  const k = propellant.gamma;
  const root = Math.sqrt((k * OPENMOTOR_GAS_CONSTANT * propellant.chamber_t_k) / propellant.molar_mass);
  return root / (k * Math.sqrt((2 / (k + 1)) ** ((k + 1) / (k - 1)))) / M_PER_FT;
}

// a in m/s at Pa to four significant digits: plain for a decimal exponent from -6 to 3, else with a
// signed exponent (5.000e-8).
function openmotorCoefficientText(aSi) {
  if (!Number.isFinite(aSi) || aSi === 0) return fmt(aSi, 0);
  const exponent = Number(aSi.toExponential(3).split('e')[1]);
  return exponent >= -6 && exponent <= 3 ? fmt(aSi, Math.max(0, 3 - exponent)) : aSi.toExponential(3);
}

function setOpenMotorReplace(armed) {
  omReplace = armed;
  $('om-add').textContent = armed ? 'Update in openMotor' : 'Add to openMotor';
}

export function renderOpenMotor() {
  const values = $('om-values');
  setOpenMotorReplace(false);
  $('om-status').textContent = '';
  const p = openmotorPropellant();
  $('om-add').disabled = !p;
  if (!shared.lastResult) {
    values.textContent = '';
    return;
  }
  if (!p) {
    values.textContent = 'openMotor needs a burn rate. Fit one on the Burn Rate page first.';
    return;
  }
  const density = p.density_g_cc > 0 ? `${fmt(p.density_g_cc * 1000, 0)} kg/m³` : 'unknown';
  const aSi = (p.a * MM_PER_IN) / 1000 / PA_PER_PSI ** p.n;
  const speed = U.V();
  const estimated = activeLaw()?.provenance === 'estimated';
  values.textContent =
    `Will send: density ${density} · a ${openmotorCoefficientText(aSi)} m/(s·Paⁿ), n ${fmt(p.n, 4)} · ` +
    `specific heat ratio ${fmt(p.gamma, 4)} · combustion temperature ${fmt(p.chamber_t_k, 0)} K · ` +
    `molar mass ${fmt(p.molar_mass, 3)} g/mol · burn rate valid from ${U.pText(p.min_pressure_psi, 0)} to ` +
    `${U.pText(p.max_pressure_psi, 0)}. openMotor works out c* itself from these values: about ` +
    `${fmt(U.v(openmotorCstar(p)), 0)} ${speed}, against ${fmt(U.v(shared.lastResult.shifting.cstar_ft_s), 0)} ${speed} here. ` +
    'Set losses with the nozzle efficiency in openMotor.' +
    (estimated ? ' The burn rate pressures were estimated from Kn, not measured.' : '');
}

const OPENMOTOR_STATUS = {
  added: (name) => `Added "${name}" to openMotor. Start openMotor and choose it under Edit, Propellant.`,
  updated: (name) => `Replaced "${name}" in openMotor's library.`,
  exists: (name) =>
    `openMotor already has a propellant named "${name}". Click Update to replace it, or rename the recipe to add it as a new one.`,
  missing: (name, path) => `openMotor's propellant library was not found (${path}). Install openMotor and run it once.`,
};

async function openmotorAdd() {
  exportError(null);
  const propellant = openmotorPropellant();
  if (!propellant) return;
  try {
    const answer = await callCommand('openmotor_add', { propellant, replace: omReplace });
    const status = OPENMOTOR_STATUS[answer?.status];
    $('om-status').textContent = status ? status(propellant.name, answer.path) : '';
    setOpenMotorReplace(answer?.status === 'exists');
  } catch (error) {
    exportError(errText(error), 'om-card');
  }
}

export function wireOpenMotor() {
  wireOneRun('om-add', openmotorAdd);
}
