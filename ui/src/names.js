// How names are shown. The library stores ingredient and product species names in capitals
// ("POTASSIUM PERCHLORATE (KCLO4)", "AL2O3(L)"); the page shows them in sentence case with formulas
// cased by element. Files, exports and commands keep the library's own spelling.

import { ACRONYMS } from './frame.js';

// Element symbols from H to Pu, without Fr and Ac, and deuterium.
const ELEMENTS = new Set([
  'H', 'He', 'Li', 'Be', 'B', 'C', 'N', 'O', 'F', 'Ne', 'Na', 'Mg', 'Al', 'Si', 'P', 'S', 'Cl', 'Ar', 'K', 'Ca',
  'Sc', 'Ti', 'V', 'Cr', 'Mn', 'Fe', 'Co', 'Ni', 'Cu', 'Zn', 'Ga', 'Ge', 'As', 'Se', 'Br', 'Kr', 'Rb', 'Sr', 'Y',
  'Zr', 'Nb', 'Mo', 'Tc', 'Ru', 'Rh', 'Pd', 'Ag', 'Cd', 'In', 'Sn', 'Sb', 'Te', 'I', 'Xe', 'Cs', 'Ba', 'La', 'Ce',
  'Pr', 'Nd', 'Pm', 'Sm', 'Eu', 'Gd', 'Tb', 'Dy', 'Ho', 'Er', 'Tm', 'Yb', 'Lu', 'Hf', 'Ta', 'W', 'Re', 'Os', 'Ir',
  'Pt', 'Au', 'Hg', 'Tl', 'Pb', 'Bi', 'Po', 'At', 'Rn', 'Ra', 'Th', 'Pa', 'U', 'Np', 'Pu', 'D',
]);

// Two capitals that could each be an element alone but are read as one element.
const PAIRED = new Set(['Cu', 'Ni', 'Pb', 'Sb', 'Bi', 'Si']);

const isUpper = (ch) => ch >= 'A' && ch <= 'Z';
const isLower = (ch) => ch >= 'a' && ch <= 'z';

// "KCLO4" -> "KClO4", "CO" stays "CO" (carbon and oxygen); null when the capitals do not spell
// elements.
function caseFormula(text) {
  const source = String(text);
  let out = '';
  for (let i = 0; i < source.length; ) {
    const c = source[i];
    const d = source[i + 1] ?? '';
    if (isUpper(c) && isLower(d)) {
      out += c + d;
      i += 2;
    } else if (isUpper(c)) {
      const pair = c + d.toLowerCase();
      if (isUpper(d) && ELEMENTS.has(pair) && (!ELEMENTS.has(c) || !ELEMENTS.has(d) || PAIRED.has(pair))) {
        out += pair;
        i += 2;
      } else if (ELEMENTS.has(c)) {
        out += c;
        i += 1;
      } else {
        return null;
      }
    } else {
      out += c;
      i += 1;
    }
  }
  return out;
}

const PHASE_TAGS = /((?:\((?:L|S|G|CR|a|b|c|cr|l|s|g|I|II|III|IV)\))+)$/;

// "HCL" -> "HCl", "AL2O3(L)" -> "Al2O3(l)".
export function fmtSpecies(name) {
  const text = String(name);
  const tags = text.match(PHASE_TAGS)?.[1] ?? '';
  const body = text.slice(0, text.length - tags.length);
  const shownTags = tags.replace(/\((L|S|G|CR)\)/g, (_, tag) => `(${tag.toLowerCase()})`);
  return (caseFormula(body) ?? body) + shownTags;
}

const capitalised = (word) => word[0] + word.slice(1).toLowerCase();

// A built-in name in sentence case: "POTASSIUM PERCHLORATE (KCLO4)" -> "Potassium perchlorate (KClO4)".
// A name with any lower-case letter is the user's own spelling and stays as it is.
export function fmtName(name) {
  const text = String(name);
  if (/[a-z]/.test(text)) return text;
  let lead = true;
  return text.replace(/\(([A-Z0-9]+)\)|[A-Z][A-Z0-9']*/g, (token, group) => {
    const isLead = lead;
    lead = false;
    if (group !== undefined) {
      const digit = /\d/.test(group);
      if (digit && !ACRONYMS.has(group)) {
        const formula = caseFormula(group);
        if (formula !== null) return `(${formula})`;
      }
      if (group.length <= 5 || ACRONYMS.has(group) || digit) return token;
      return `(${isLead ? capitalised(group) : group.toLowerCase()})`;
    }
    if (ACRONYMS.has(token) || /\d/.test(token) || token.length === 1) return token;
    return isLead ? capitalised(token) : token.toLowerCase();
  });
}

// A text from the native side (a hazard's title or detail) with the library names in it shown in
// their reading form, and a percentage of minus zero shown as zero.
export function fmtText(text, names = []) {
  let shown = String(text);
  const raw = [...new Set(names.map(String))].filter((name) => name && !/[a-z]/.test(name));
  if (raw.length) {
    // Longest first, so a name that holds another is replaced whole; one pass, so a replacement is
    // never looked at again.
    raw.sort((a, b) => b.length - a.length);
    const pattern = new RegExp(raw.map((name) => name.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')).join('|'), 'g');
    shown = shown.replace(pattern, (name) => fmtName(name));
  }
  return shown.replace(/(^|[^\d.])[-\u2212](0(?:\.0+)?%)/g, '$1$2');
}
