// The result tiles and the Performance detail card: what one solve's answer looks like on the
// Formulation view. This only draws; it never solves and changes no recipe state.

import {
  $, M_PER_FT, PREF_DETAIL_TAB, PSI_PER_ATM, U, callView, delivered, el, fmt, readPreference, writePreference,
} from './frame.js';
import { helpLink, showHelp } from './help.js';
import { fmtSpecies } from './names.js';
import { colorParagraphs, gasYield, impetus, mixtureBlock, signed, smokeName, smokeParagraphs } from './readings.js';

const DETAIL_TABS = ['nozzle', 'stations', 'products', 'mixture', 'smoke', 'properties'];

let detailTab = 'nozzle';

// Shared with the Burn Rate and Kn tiles.
const TILE_HINTS = {
  'Specific impulse (delivered)':
    'Ideal shifting Isp times the c* and nozzle efficiencies: what a real motor is likely to give.',
  'Specific impulse (shifting)':
    'Seconds of thrust per unit weight of propellant, for an ideal nozzle expanding to the exit pressure.',
  'Characteristic velocity c*':
    'Chamber pressure made per unit of mass flow through the throat. This is the figure BurnSim needs.',
  'Chamber temperature': 'Adiabatic flame temperature at the chamber pressure.',
  'Density (ideal)': 'Density with no voids. Cast propellant is usually 1 to 5% lower.',
  'Gamma (chamber)': 'Ratio of specific heats of the chamber products.',
  'Molecular weight (chamber)': 'Average molar mass of the gas. Lighter gas gives a higher Isp.',
  'Optimum expansion ratio': 'Nozzle exit area over throat area that expands the gas exactly to the exit pressure.',
  'Density impulse': 'Isp times density. It matters when motor volume, not propellant weight, is the limit.',
  Smoke: 'Smoke class from the exhaust estimate: smoky, reduced smoke or minimum smoke.',
  'Oxygen balance': "Oxygen left over, or missing if negative, as a percentage of the recipe's mass.",
  'Coefficient a': 'Coefficient a of the fitted burn rate law r = a·Pⁿ, in the units shown.',
  'Exponent n': 'Pressure exponent of the fitted law. Near or above 0.6, the motor is sensitive to small changes.',
  'Fit quality R²': 'How closely the firings follow the fitted law; 1 is a perfect fit.',
  'Throat diameter': 'Nozzle throat that gives the peak pressure you asked for with these grains.',
  'At ignition': 'Chamber pressure and Kn when the grains first light.',
  Peak: 'Highest chamber pressure and Kn during the burn.',
  'At burnout': 'Chamber pressure and Kn just before the web burns through.',
  Propellant: "Mass of the grains at the recipe's ideal density.",
};

const HEADER_HINTS = {
  Frozen: "Composition fixed at the chamber's: the gas stops reacting as it expands. The lower bound.",
  'Frozen at throat': 'Reacting gas up to the throat, fixed beyond it. Usually closest for a small motor.',
  Shifting: 'Gas keeps reacting to equilibrium all the way to the exit. The upper bound.',
  Chamber: 'In the combustion chamber, at the chamber pressure.',
  Exit: 'At the nozzle exit, expanded to the exit pressure.',
  Moles: 'Moles of this species for the recipe as weighed.',
  'Mole %': 'Share of all product moles, gas and condensed.',
  'Planned (g)': 'Weight on the batch sheet.',
  'Actual (g)': 'What the scale actually read.',
  Difference: 'Actual minus planned; 1% or more off is highlighted.',
};

export function tile(label, value, unit, sub, hero, hint) {
  const title = hint ?? TILE_HINTS[label];
  const attributes = { class: hero ? 'tile hero' : 'tile' };
  if (title) attributes.title = title;
  return el(
    'div',
    attributes,
    el('div', { class: 'k' }, label),
    el('div', { class: 'vu' }, el('span', { class: 'v' }, value), unit ? el('span', { class: 'u' }, unit) : null),
    sub ? el('div', { class: 's' }, sub) : null,
  );
}

export function simpleTable(headers, rows) {
  const head = el(
    'tr',
    {},
    ...headers.map((text, i) => {
      const attributes = i > 0 ? { class: 'num' } : {};
      if (HEADER_HINTS[text]) attributes.title = HEADER_HINTS[text];
      return el('th', attributes, text);
    }),
  );
  const body = rows.map((cells) => el('tr', {}, ...cells.map((cell, i) => el('td', i > 0 ? { class: 'num' } : {}, cell))));
  return el('table', { class: 'results-table' }, el('thead', {}, head), el('tbody', {}, ...body));
}

// A note under a table, ending with a link to the Help section that explains it.
function tableNote(text, linkText, helpId) {
  return el('p', { class: 'small' }, `${text} `, el('a', { class: 'help-ref', href: `#${helpId}` }, linkText), '.');
}

function panelHeading(text, helpId) {
  return el('h3', {}, text, helpId ? helpLink(helpId) : null);
}

// Pressures in the result are in atm; shown in the chosen unit, 1 decimal for psi.
const shownAtm = (atm) => fmt(U.p(atm * PSI_PER_ATM), U.pd(1));
const otherVelocity = (feetPerSecond) =>
  U.si() ? `${fmt(feetPerSecond, 0)} ft/s` : `${fmt(feetPerSecond * M_PER_FT, 0)} m/s`;

function resultTiles(result, factors) {
  const { shifting, frozen, chamber, exhaust } = result;
  const atThroat = result.frozen_at_throat;
  const density = result.density_g_cc;
  const known = result.density_known;
  const tiles = [];

  if (factors.active) {
    tiles.push(
      tile(
        'Specific impulse (delivered)',
        fmt(shifting.isp_s * factors.isp, 1),
        's',
        `ideal ${fmt(shifting.isp_s, 1)} s · frozen ${fmt(frozen.isp_s, 1)} s`,
        true,
      ),
    );
  } else {
    const throat = atThroat ? ` · at throat ${fmt(atThroat.isp_s, 1)} s` : '';
    const sub = `frozen ${fmt(frozen.isp_s, 1)} s${throat}`;
    tiles.push(tile('Specific impulse (shifting)', fmt(shifting.isp_s, 1), 's', sub, true));
  }

  const cstarSub =
    factors.cstar < 1
      ? `delivered ${fmt(U.v(shifting.cstar_ft_s * factors.cstar), 0)} ${U.V()} · frozen ${fmt(U.v(frozen.cstar_ft_s), 0)}`
      : `${otherVelocity(shifting.cstar_ft_s)} · frozen ${fmt(U.v(frozen.cstar_ft_s), 0)} ${U.V()}`;
  tiles.push(tile('Characteristic velocity c*', fmt(U.v(shifting.cstar_ft_s), 0), U.V(), cstarSub, true));

  const t = chamber.t_k;
  tiles.push(
    tile('Chamber temperature', fmt(t, 0), 'K', U.si() ? `${fmt(t - 273.15, 0)} °C` : `${fmt(t * 1.8 - 459.67, 0)} °F`),
  );

  let densitySub = 'an ingredient has no density';
  if (known) densitySub = U.si() ? `${fmt(density * 1000, 0)} kg/m³` : `${fmt(density / 27.6799, 5)} lb/in³`;
  tiles.push(tile('Density (ideal)', known ? fmt(density, 4) : '—', 'g/cc', densitySub));

  const small = [
    tile('Gamma (chamber)', fmt(chamber.gamma, 4), '', `exit ${fmt(exhaust.gamma, 4)}`),
    tile('Molecular weight (chamber)', fmt(chamber.mol_weight, 3), 'g/mol', `exit ${fmt(exhaust.mol_weight, 3)} g/mol`),
    tile(
      'Optimum expansion ratio',
      fmt(shifting.opt_expansion, 2),
      '',
      `to ${shownAtm(exhaust.p_atm)} ${U.P()} exit pressure`,
    ),
    tile(
      'Density impulse',
      known ? fmt(shifting.isp_s * density, 1) : '—',
      's·g/cc',
      known && factors.active ? `delivered ${fmt(shifting.isp_s * factors.isp * density, 1)} s·g/cc` : 'Isp × density',
    ),
  ];

  const appearance = result.appearance;
  const smoke = smokeName(appearance);
  if (smoke) {
    const halide = appearance.hcl_wt + appearance.hf_wt;
    small.push(tile('Smoke', smoke, '', `${fmt(appearance.condensed_wt, 1)}% particles · ${fmt(halide, 1)}% HCl/HF`));
  }

  const balance = result.balance;
  if (balance) {
    const phi = balance.equivalence_ratio;
    let mix = 'no oxidizer';
    if (typeof phi === 'number') {
      const word = phi > 1.02 ? 'fuel-rich' : phi < 0.98 ? 'oxidizer-rich' : 'stoichiometric';
      mix = `φ ${fmt(phi, 3)}, ${word}`;
    }
    small.push(tile('Oxygen balance', signed(balance.oxygen_balance_pct, 1), '%', mix));
  }

  for (const one of small) one.classList.add('compact');
  return [...tiles, ...small];
}

function nozzlePanel(result, factors) {
  const { frozen, shifting } = result;
  const atThroat = result.frozen_at_throat;
  // Each row: label, then the frozen, frozen-at-throat and shifting values. Frozen at throat shares
  // the shifting throat, so its throat figures and c* are the shifting ones.
  const columns = (frozenValue, throatValue, shiftingValue, decimals) =>
    [frozenValue, ...(atThroat ? [throatValue] : []), shiftingValue].map((v) =>
      typeof v === 'string' ? v : fmt(v, decimals),
    );
  const velocity = (feetPerSecond) => U.v(feetPerSecond);
  const pressure = (atm) => U.p(atm * PSI_PER_ATM);

  const rows = [
    ['Isp (s)', ...columns(frozen.isp_s, atThroat?.isp_s, shifting.isp_s, 1)],
    [
      `c* (${U.V()})`,
      ...columns(velocity(frozen.cstar_ft_s), velocity(shifting.cstar_ft_s), velocity(shifting.cstar_ft_s), 1),
    ],
    ['Throat temperature (K)', ...columns(frozen.throat_t_k, shifting.throat_t_k, shifting.throat_t_k, 0)],
    [
      `Throat pressure (${U.P()})`,
      ...columns(pressure(frozen.throat_p_atm), pressure(shifting.throat_p_atm), pressure(shifting.throat_p_atm), U.pd(1)),
    ],
    ['Optimum expansion ratio', ...columns(frozen.opt_expansion, atThroat?.opt_expansion, shifting.opt_expansion, 2)],
    ['Exit temperature (K)', ...columns(frozen.exit_t_k, atThroat?.exit_t_k, shifting.exit_t_k, 0)],
    [
      'Thrust coefficient',
      ...columns(frozen.thrust_coefficient, atThroat?.thrust_coefficient, shifting.thrust_coefficient, 3),
    ],
    ['Isentropic exponent', ...columns(frozen.isentropic_exponent, '—', shifting.isentropic_exponent, 4)],
  ];
  if (factors.active) {
    const cone =
      factors.angle > 0 ? `, including ${fmt(factors.divergence * 100, 1)}% for a ${fmt(factors.angle, 1)}° cone` : '';
    const isp = (v) => v * factors.isp;
    const cstar = (v) => velocity(v) * factors.cstar;
    rows.push(
      [
        `Delivered Isp (s), at ${fmt(factors.isp * 100, 1)}% of ideal${cone}`,
        ...columns(isp(frozen.isp_s), isp(atThroat?.isp_s), isp(shifting.isp_s), 1),
      ],
      [
        `Delivered c* (${U.V()}), at ${fmt(factors.cstar * 100, 1)}% of ideal`,
        ...columns(cstar(frozen.cstar_ft_s), cstar(shifting.cstar_ft_s), cstar(shifting.cstar_ft_s), 1),
      ],
    );
  }
  const headers = ['', 'Frozen', ...(atThroat ? ['Frozen at throat'] : []), 'Shifting'];
  return [
    panelHeading('Nozzle performance', 'help-frozen'),
    simpleTable(headers, rows),
    tableNote(
      'Real flow lies between frozen and shifting; frozen at throat is usually closest for a small motor.',
      'Frozen, frozen at throat and shifting',
      'help-frozen',
    ),
    factors.active
      ? tableNote(
          'Delivered rows use the c* and nozzle efficiencies under Nozzle and model settings.',
          'Delivered performance',
          'help-delivered',
        )
      : null,
  ];
}

function stationsPanel(result) {
  const { chamber, exhaust } = result;
  const per100 = (moles) => fmt((moles * 100) / result.total_mass_g, 4);
  const parts = [
    panelHeading('Chamber and exit'),
    simpleTable(
      ['', 'Chamber', 'Exit'],
      [
        ['Temperature (K)', fmt(chamber.t_k, 0), fmt(exhaust.t_k, 0)],
        [`Pressure (${U.P()})`, shownAtm(chamber.p_atm), shownAtm(exhaust.p_atm)],
        ['Gamma (ratio of specific heats)', fmt(chamber.gamma, 4), fmt(exhaust.gamma, 4)],
        ['Molecular weight (g/mol)', fmt(chamber.mol_weight, 3), fmt(exhaust.mol_weight, 3)],
        ['Gas (mol per 100 g)', per100(chamber.gas_moles), per100(exhaust.gas_moles)],
        ['Condensed (mol per 100 g)', per100(chamber.condensed_moles), per100(exhaust.condensed_moles)],
      ],
    ),
  ];

  const transport = result.transport ?? {};
  const stations = [
    ['Chamber', transport.chamber],
    ['Throat', transport.throat],
    ['Exit', transport.exhaust],
  ].filter(([, values]) => values);
  if (stations.length) {
    const row = (label, key, decimals) => [label, ...stations.map(([, values]) => fmt(values[key], decimals))];
    const leanest = stations.reduce((low, station) => (station[1].coverage < low[1].coverage ? station : low));
    const estimated = leanest[1].estimated ?? [];
    const estimate =
      leanest[1].coverage <= 0.995 && estimated.length
        ? ` Measured data covers ${fmt(leanest[1].coverage * 100, 1)}% of the gas; the rest is estimated ` +
          `(${estimated.map(fmtSpecies).join(', ')}).`
        : '';
    parts.push(
      panelHeading('Gas transport properties', 'help-transport'),
      simpleTable(
        ['', ...stations.map(([name]) => name)],
        [
          row('Viscosity (millipoise)', 'viscosity_mp', 4),
          row('Thermal conductivity (mW/cm·K)', 'conductivity_mw', 3),
          row('Prandtl number', 'prandtl', 4),
          row('Gas cp (J/kg·K)', 'cp_gas_j_kg_k', 0),
          row('Gas molecular weight (g/mol)', 'gas_mol_weight', 3),
        ],
      ),
      tableNote(
        'Gas only, with the reactions frozen: the particles are left out, and so is the heat that shifting ' +
          `reactions carry.${estimate}`,
        'Viscosity, conductivity and Prandtl number',
        'help-transport',
      ),
    );
  }
  return parts;
}

const PRODUCTS_SHOWN = 16;

function productsTable(title, state) {
  const total = state.gas_moles + state.condensed_moles;
  const rows = (state.composition ?? []).slice(0, PRODUCTS_SHOWN).map((species) => [
    fmtSpecies(species.name) + (species.condensed ? ' (condensed)' : ''),
    fmt(species.moles, 4, 2),
    fmt((100 * species.moles) / total, 2),
  ]);
  return el('div', {}, panelHeading(title), simpleTable(['Species', 'Moles', 'Mole %'], rows));
}

function productsPanel(result) {
  return [
    el(
      'div',
      { class: 'panel-grid' },
      productsTable('Chamber products', result.chamber),
      productsTable('Exhaust products', result.exhaust),
    ),
  ];
}

function mixturePanel(result) {
  const { chamber, exhaust } = result;
  const gas = el(
    'div',
    {},
    panelHeading('Gas output', 'help-gas-yield'),
    simpleTable(
      ['', 'Chamber', 'Exit'],
      [
        ['Gas yield (mol per g)', fmt(gasYield(result, chamber), 4), fmt(gasYield(result, exhaust), 4)],
        [
          'Gas volume at 0 °C, 1 atm (L per g)',
          fmt(gasYield(result, chamber) * 22.414, 3),
          fmt(gasYield(result, exhaust) * 22.414, 3),
        ],
        ['Specific force, n·R·T (J/g)', fmt(impetus(result, chamber), 0), '—'],
      ],
    ),
    el('p', { class: 'small' }, 'Specific force uses the constant-pressure flame temperature; a sealed vessel runs hotter.'),
  );
  return [el('div', { class: 'panel-grid' }, mixtureBlock(result), gas)];
}

function smokePanel(result) {
  if (!smokeName(result.appearance)) return [el('p', { class: 'muted' }, 'No exhaust appearance estimate for this recipe.')];
  return [
    panelHeading('Exhaust appearance (estimate)', 'help-appearance'),
    ...smokeParagraphs(result.appearance),
    ...colorParagraphs(result),
  ];
}

export function renderResult(result) {
  if (!result) return;
  const factors = delivered();
  const tiles = $('tiles');
  tiles.replaceChildren(...resultTiles(result, factors));
  tiles.classList.remove('stale');

  const warnings = $('warnings');
  const texts = result.warnings ?? [];
  warnings.replaceChildren(...texts.map((text) => el('div', {}, text)));
  warnings.hidden = texts.length === 0;

  $('panel-nozzle').replaceChildren(...nozzlePanel(result, factors).filter(Boolean));
  $('panel-stations').replaceChildren(...stationsPanel(result));
  $('panel-products').replaceChildren(...productsPanel(result));
  $('panel-mixture').replaceChildren(...mixturePanel(result));
  $('panel-smoke').replaceChildren(...smokePanel(result));
  callView('renderProperties');
  callView('renderReadiness');
  callView('renderNotice');
  callView('updateModelSummary');
  $('details').hidden = false;
}

// Empties the tiles and hides what belongs to a result, so no figure of an older recipe stays.
export function clearResult() {
  const tiles = $('tiles');
  tiles.replaceChildren();
  tiles.classList.remove('stale');
  $('warnings').replaceChildren();
  $('warnings').hidden = true;
  $('details').hidden = true;
  callView('renderNotice');
}

// ---- Detail tabs ----------------------------------------------------------------------------------

export function showDetailTab(name, focus) {
  detailTab = DETAIL_TABS.includes(name) ? name : 'nozzle';
  for (const tab of DETAIL_TABS) {
    const button = $(`tab-${tab}`);
    const open = tab === detailTab;
    button.setAttribute('aria-selected', String(open));
    button.tabIndex = open ? 0 : -1;
    $(`panel-${tab}`).hidden = !open;
  }
  writePreference(PREF_DETAIL_TAB, detailTab);
  if (focus) $(`tab-${detailTab}`).focus();
}

// A tab opened by the user; the Properties tab needs the method registry.
function openDetailTab(name, focus) {
  showDetailTab(name, focus);
  if (detailTab === 'properties') callView('loadRegistry');
}

export function wireDetailTabs() {
  const stored = readPreference(PREF_DETAIL_TAB);
  showDetailTab(DETAIL_TABS.includes(stored) ? stored : 'nozzle', false);

  for (const tab of DETAIL_TABS) $(`tab-${tab}`).addEventListener('click', () => openDetailTab(tab, false));
  document.querySelector('#details .tabs').addEventListener('keydown', (event) => {
    const at = DETAIL_TABS.indexOf(detailTab);
    const moves = {
      ArrowRight: (at + 1) % DETAIL_TABS.length,
      ArrowLeft: (at - 1 + DETAIL_TABS.length) % DETAIL_TABS.length,
      Home: 0,
      End: DETAIL_TABS.length - 1,
    };
    if (!(event.key in moves)) return;
    event.preventDefault();
    openDetailTab(DETAIL_TABS[moves[event.key]], true);
  });
  $('detail-body').addEventListener('click', (event) => {
    const link = event.target.closest?.('a.help-ref');
    if (!link) return;
    event.preventDefault();
    showHelp(link.getAttribute('href').slice(1));
  });
}
