// The composition block of a propellant published for Brakel: every base ingredient with its share of
// the recipe by mass and its role, the particle-size lots it was weighed as, the binder and the bonding
// agent. A particle size always says how it is known, and an answer the user gave is told apart from a
// guess. The block's keys keep a fixed order: its text is part of the fingerprint that decides whether a
// publication is a new revision.

import { shared } from './store.js';
import { activeItems, totalGrams } from './frame.js';
import { BONDING_NONE, fromFormulation, ingLabel } from './formulation.js';
import { fromGrades } from './grades.js';

// Bonding agents by name: the categories do not set them apart (TEPANOL is filed as an additive).
const BONDING_AGENTS = [/\bTEPANOL\b/, /\bHX-?878\b/, /\bHX-?752\b/, /\bMAPO\b/, /\bBITA\b/, /\bTEPAN\b/];

export function isBondingAgent(name) {
  const upper = String(name ?? '').toUpperCase();
  return BONDING_AGENTS.some((pattern) => pattern.test(upper));
}

// A size written in a lot's name ("200 micron", "90um", "1.5 µm"), or null.
export function micronsFromLabel(label) {
  const match = /(\d+(?:\.\d+)?)\s*(?:microns?|um|µm|μm)\b/i.exec(String(label ?? ''));
  if (!match) return null;
  const microns = Number.parseFloat(match[1]);
  return microns > 0 ? microns : null;
}

// One grade; a size that is not a number above 0 leaves the grade unrecorded, without `microns`.
function gradeFraction(label, percent, microns, basis) {
  const grade = { label, percent };
  if (typeof microns === 'number' && microns > 0) {
    grade.microns = microns;
    grade.size_basis = basis;
  } else {
    grade.size_basis = 'unrecorded';
  }
  return grade;
}

// The Batch Sheet's lots of an ingredient by name (a Map on the page; a plain object is read too).
function batchGradeRows(name) {
  const grades = typeof fromGrades.batchGrades === 'object' && fromGrades.batchGrades !== null ? fromGrades.batchGrades : {};
  const rows = grades instanceof Map ? grades.get(name) : Object.hasOwn(grades, name) ? grades[name] : null;
  return Array.isArray(rows) ? rows : [];
}

function compositionGrades(base) {
  const grades = [];
  for (const line of base.lines) {
    const ingredient = shared.byId.get(line.index);
    const share = (100 * line.grams) / base.grams;
    if (ingredient.grade_of) {
      grades.push(gradeFraction(ingLabel(line.index), share, ingredient.grade_microns, 'nominal'));
      continue;
    }
    for (const row of batchGradeRows(ingredient.name)) {
      const percent = Number.isFinite(row?.percent) ? row.percent : 0;
      const typed = row?.microns;
      const label = typeof row?.label === 'string' ? row.label : '';
      const [microns, basis] =
        typeof typed === 'number' && typed > 0 ? [typed, 'user'] : [micronsFromLabel(label), 'inferred'];
      grades.push(gradeFraction(label, (share * percent) / 100, microns, basis));
    }
  }
  return grades;
}

// The binder: the user's answer, else the curative calculator's binder, else the one ingredient filed as
// a binder (a guess), else none.
function compositionBinder(entries, lines) {
  if (fromFormulation.roleBinder && entries.some((entry) => entry.name === fromFormulation.roleBinder)) {
    return { ingredient: fromFormulation.roleBinder, confirmed: true };
  }
  const cureId = Number.parseInt(document.getElementById('cure-binder')?.value ?? '', 10);
  const cured = lines.find((line) => line.index === cureId);
  if (cured) {
    const ingredient = shared.byId.get(cured.index);
    return { ingredient: ingredient.grade_of || ingredient.name, confirmed: true };
  }
  const binders = entries.filter((entry) => entry.role === 'binder');
  return binders.length === 1 ? { ingredient: binders[0].name, confirmed: false } : null;
}

function compositionBonding(entries, lines) {
  if (fromFormulation.roleBonding && fromFormulation.roleBonding !== BONDING_NONE && entries.some((entry) => entry.name === fromFormulation.roleBonding)) {
    return { status: 'present', ingredient: fromFormulation.roleBonding };
  }
  if (fromFormulation.roleBonding === BONDING_NONE) return { status: 'none' };
  const agent = lines.map((line) => shared.byId.get(line.index)).find((ingredient) => isBondingAgent(ingredient.name));
  if (agent) return { status: 'present', ingredient: agent.grade_of || agent.name };
  return { status: 'unrecorded' };
}

// The block for the recipe on screen, or null when it has no line with a weight.
export function compositionBlock() {
  const lines = activeItems();
  const total = totalGrams();
  if (!lines.length || !(total > 0)) return null;

  const bases = new Map();
  for (const line of lines) {
    const ingredient = shared.byId.get(line.index);
    const name = ingredient.grade_of || ingredient.name;
    if (!bases.has(name)) bases.set(name, { name, grams: 0, lines: [], lead: null });
    const base = bases.get(name);
    base.grams += line.grams;
    base.lines.push(line);
    if (!ingredient.grade_of && base.lead === null) base.lead = ingredient;
  }

  const entries = [...bases.values()].map((base) => {
    const lead = base.lead ?? shared.byId.get(base.lines[0].index);
    const entry = {
      name: base.name,
      percent: (100 * base.grams) / total,
      role: lead.category ? String(lead.category).toLowerCase() : 'other',
    };
    if (lead.qor_id !== null && lead.qor_id !== undefined) entry.qor_id = lead.qor_id;
    entry.custom = base.lines.some((line) => shared.byId.get(line.index).custom === true);
    const grades = compositionGrades(base);
    if (grades.length) entry.grades = grades;
    return entry;
  });

  const block = { basis: 'mass_percent', ingredients: entries };
  const binder = compositionBinder(entries, lines);
  if (binder) block.binder = binder;
  block.bonding_agent = compositionBonding(entries, lines);
  return block;
}
