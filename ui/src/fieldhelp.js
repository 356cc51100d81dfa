// The field-help pop-over: the "?" at the end of each checklist row of the Erosive Burning page opens a
// box beside the row with the field's help page (its "Why this model needs it" for the model on screen)
// and what the field registry says of it: valid values, units, where it is entered, figures and its
// one-line sensitivity. The numbers come only from the registry. The registry lives in a folder any
// program can write, so everything it says reaches the page as elements and text, never as markup.

import { callCommand } from './bridge.js';
import { el, plainFigure } from './frame.js';
import { showHelp } from './help.js';
import { fieldDef, labelFor, physicalParts } from './properties.js';
import { className, propellantClass, typicalBand } from './estimators.js';
import { fromErosive } from './erosive.js';

let ebPopover = null; // the open pop-over: {key, box, opener}
let popoverOpening = null; // the key and number of the help call under way: {key, request}
let popoverRequests = 0;

// The figures the program owns, by the registry's figure id. Any other id is named, never drawn.
const FIGURES = {
  F1: {
    image: 'figures/F1-user-path.svg',
    section: 'help-erosive-path',
    caption: 'The five stages, one colour per app.',
    alt: 'Five stages left to right, from formulating a recipe to designing a motor with a characterized propellant.',
  },
  F11: {
    image: 'figures/F11-measuring-density.svg',
    section: 'help-erosive-density',
    caption: 'Measuring the density of a cast grain.',
    alt: 'A BATES segment with its dimensions marked beside a displacement measurement in a beaker.',
  },
  F12: {
    image: 'figures/F12-particle-size.svg',
    section: 'help-particle-size',
    caption: 'Finding d10, d50 and d90 on a cumulative curve.',
    alt: 'A cumulative particle-size curve with dashed lines reading off d10, d50 and d90.',
  },
};

// Pop-over placement, in CSS pixels: the margin kept from the window's edges, the gap to the opener,
// the room the gap and margin take together, and the least height the box is given.
const POPOVER_MARGIN = 8;
const POPOVER_GAP = 6;
const POPOVER_ROOM_TAKEN = 14;
const POPOVER_MIN_HEIGHT = 120;

const GUIDANCE_NOTE =
  'These ranges are starting guidance in the shared contract and have not yet been checked against a source. ' +
  'They are shown so a typing error is caught, not as published fact.';

function ownedFigure(id) {
  return typeof id === 'string' && Object.hasOwn(FIGURES, id) ? FIGURES[id] : null;
}

const nonEmptyText = (value) => typeof value === 'string' && value !== '';

// ---- The button -----------------------------------------------------------------------------------

// The "?" of a checklist row: helpButton(key, label), or helpButton(row) with the row's key and label.
export function helpButton(key, label) {
  if (key !== null && typeof key === 'object') {
    label = key.label;
    key = key.key;
  }
  if (!nonEmptyText(key)) return null;
  const name = nonEmptyText(label) ? label : labelFor(key);
  return el(
    'button',
    {
      type: 'button',
      class: 'help-dot',
      'aria-expanded': 'false',
      'aria-label': `Help for ${name}`,
      title: `What ${name.toLowerCase()} is, and how to get it`,
      onclick: (event) => {
        event.stopPropagation();
        openPopover(key, event.currentTarget);
      },
    },
    '?',
  );
}

// ---- Opening and closing --------------------------------------------------------------------------

// The model whose "Why this model needs it" the help shows: the workbench's choice, or none.
function popoverModel() {
  return typeof fromErosive.ebModel === 'string' ? fromErosive.ebModel : '';
}

// The help page of a key as erosive_field_help answers it, or a page with no sections when the call
// fails or answers something else.
async function fetchFieldHelp(key) {
  const missing = { key, title: key, sections: [], missing: true };
  try {
    const help = await callCommand('erosive_field_help', { key, method: popoverModel() });
    if (help === null || typeof help !== 'object') return missing;
    return {
      key,
      title: nonEmptyText(help.title) ? help.title : key,
      sections: Array.isArray(help.sections) ? help.sections : [],
      missing: help.missing === true,
    };
  } catch {
    return missing;
  }
}

function popoverSection(title, content) {
  return el('section', {}, el('h4', {}, title), typeof content === 'string' ? mdToDom(content) : content);
}

function popoverBody(key, help) {
  const sections = [];
  for (const section of help.sections) {
    if (!nonEmptyText(section?.body)) continue;
    sections.push(popoverSection(nonEmptyText(section.title) ? section.title : '', section.body));
  }
  for (const { title, content } of registrySections(key)) sections.push(popoverSection(title, content));
  if (sections.length === 0) {
    sections.push(
      el(
        'p',
        { class: 'muted' },
        `There is no help page for ${key} yet. It belongs to whichever app owns the field; ` +
          'if that is Ombrel, it is a gap and it is in the gap register.',
      ),
    );
  }
  return el('div', { class: 'popover-body' }, ...sections);
}

async function openPopover(key, opener) {
  // A second press of the same "?" closes, also while its help is still on the way.
  if (ebPopover?.key === key || popoverOpening?.key === key) {
    closePopover();
    return;
  }
  closePopover();
  const request = ++popoverRequests;
  popoverOpening = { key, request };
  const help = await fetchFieldHelp(key);
  // Another press came while the help was fetched, or the row has gone.
  if (popoverOpening?.request !== request || !opener.isConnected) {
    if (popoverOpening?.request === request) popoverOpening = null;
    return;
  }
  popoverOpening = null;

  const guide = el(
    'button',
    { type: 'button', class: 'link-btn', onclick: () => leavePopoverFor('help-erosive') },
    'Open full guide',
  );
  const close = el(
    'button',
    { type: 'button', class: 'popover-close', 'aria-label': 'Close', onclick: () => closePopover({ refocus: true }) },
    '✕',
  );
  const box = el(
    'div',
    { class: 'popover', role: 'dialog', 'aria-label': `Help for ${help.title}` },
    el('div', { class: 'popover-head' }, el('strong', {}, help.title), guide, close),
    popoverBody(key, help),
  );
  document.body.append(box);
  placePopover(box, opener);

  opener.setAttribute('aria-expanded', 'true');
  ebPopover = { key, box, opener };
  guide.focus();
}

// Below the opener when the box fits there, or fits neither way and there is more room below; above
// otherwise. Its height is held to the room on that side, but never below the least height; the body
// scrolls inside.
function placePopover(box, opener) {
  const anchor = opener.getBoundingClientRect();
  const windowWidth = document.documentElement.clientWidth;
  const windowHeight = window.innerHeight;

  box.style.maxHeight = 'none';
  const width = box.offsetWidth;
  const left = Math.min(anchor.left - width / 2, windowWidth - width - POPOVER_MARGIN);
  box.style.left = `${Math.max(POPOVER_MARGIN, left)}px`;

  const roomBelow = windowHeight - anchor.bottom - POPOVER_ROOM_TAKEN;
  const roomAbove = anchor.top - POPOVER_ROOM_TAKEN;
  const natural = box.offsetHeight;
  const below = natural <= roomBelow || (natural > roomAbove && roomBelow >= roomAbove);
  box.style.maxHeight = `${Math.max(POPOVER_MIN_HEIGHT, below ? roomBelow : roomAbove)}px`;

  const height = box.offsetHeight;
  const top = below ? anchor.bottom + POPOVER_GAP : anchor.top - height - POPOVER_GAP;
  box.style.top = `${Math.max(POPOVER_MARGIN, Math.min(top, windowHeight - height - POPOVER_MARGIN))}px`;
}

// Closes the open pop-over; with `refocus` the focus goes back to the "?" that opened it.
function closePopover({ refocus = false } = {}) {
  popoverOpening = null;
  if (!ebPopover) return;
  const { box, opener } = ebPopover;
  ebPopover = null;
  box.remove();
  if (opener.isConnected) {
    opener.setAttribute('aria-expanded', 'false');
    if (refocus) opener.focus();
  }
}

function leavePopoverFor(section) {
  closePopover();
  showHelp(section);
}

export function wireFieldHelp() {
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && (ebPopover || popoverOpening)) closePopover({ refocus: true });
  });
  document.addEventListener('click', (event) => {
    if (!ebPopover) return;
    const { box, opener } = ebPopover;
    if (box.contains(event.target) || opener.contains(event.target)) return;
    closePopover();
  });
}

// ---- What the registry says -----------------------------------------------------------------------

// "Physical: at least 0, less than flame temperature": what a value must be to be possible at all.
function physicalLine(physical) {
  const parts = physicalParts(physical);
  if (parts.length === 0) return null;
  return `${parts.join(', ')}. Outside this the value is impossible and Ombrel will not accept it.`;
}

function rangeText(low, high, unit) {
  return `${plainFigure(low)} to ${plainFigure(high)}${nonEmptyText(unit) ? ` ${unit}` : ''}.`;
}

function validValues(field) {
  const limits = field.limits !== null && typeof field.limits === 'object' ? field.limits : {};
  const items = [];
  const physical = physicalLine(limits.physical);
  if (physical) items.push(el('li', {}, el('strong', {}, 'Physical: '), physical));
  if (Array.isArray(limits.plausible) && limits.plausible.length === 2) {
    const [low, high] = limits.plausible;
    items.push(
      el(
        'li',
        {},
        el('strong', {}, 'Plausible: '),
        `${rangeText(low, high, field.unit_si)} Outside this the row is refused unless you give a reason, ` +
          'which turns it into a warning.',
      ),
    );
  }
  const propellant = propellantClass();
  const band = propellant === 'unknown' ? null : typicalBand(field, propellant);
  if (band) {
    items.push(
      el(
        'li',
        {},
        el('strong', {}, `Typical for ${className(propellant)}: `),
        `${rangeText(band[0], band[1], field.unit_si)} Outside this the row carries a note; it never blocks.`,
      ),
    );
  }
  if (items.length === 0) return null;
  const content = document.createDocumentFragment();
  content.append(el('ul', {}, ...items));
  if (limits.guidance === true) content.append(el('p', { class: 'muted' }, GUIDANCE_NOTE));
  return content;
}

function unitsText(field) {
  if (!nonEmptyText(field.unit_si)) return null;
  const listed = Array.isArray(field.display_units) ? field.display_units : [];
  const others = listed.filter((unit) => nonEmptyText(unit) && unit !== field.unit_si);
  const also = listed.length > 1 && others.length > 0 ? ` The shared contract also recognises ${others.join(', ')}.` : '';
  return `Stored and published in ${field.unit_si}.${also}`;
}

function whereText(owner) {
  if (owner === null || typeof owner !== 'object') return null;
  if (!nonEmptyText(owner.app) && !nonEmptyText(owner.screen)) return null;
  return `${[owner.app, owner.screen, owner.field].filter(nonEmptyText).join(' › ')}.`;
}

function figureElement(figure) {
  return el(
    'figure',
    { class: 'help-fig' },
    el('img', {
      class: 'pop-fig',
      src: figure.image,
      alt: figure.alt,
      onclick: () => leavePopoverFor(figure.section),
    }),
    el('figcaption', {}, figure.caption),
  );
}

function figuresSection(field) {
  const ids = Array.isArray(field.figures) ? field.figures.filter(nonEmptyText) : [];
  if (ids.length === 0) return null;
  const owned = ids.map(ownedFigure).filter(Boolean);
  const title = owned.length > 1 ? 'Figures' : 'Figure';
  if (owned.length === 0) return { title, content: el('p', {}, `See ${ids.join(', ')} in the help chapter.`) };
  const content = document.createDocumentFragment();
  content.append(...owned.map(figureElement));
  return { title, content };
}

// A full stop after a sentence that has none.
function sentence(text) {
  return /[.!?]$/.test(text) ? text : `${text}.`;
}

// The sections the field registry gives a key, each {title, content}: content is Markdown text or
// elements. None when the registry is not loaded or does not define the key.
function registrySections(key) {
  const field = fieldDef(key);
  if (!field) return [];
  const sections = [];
  const valid = validValues(field);
  if (valid) sections.push({ title: 'Valid values', content: valid });
  const units = unitsText(field);
  if (units) sections.push({ title: 'Units', content: units });
  const where = whereText(field.owner);
  if (where) sections.push({ title: 'Where it is entered', content: where });
  const figures = figuresSection(field);
  if (figures) sections.push(figures);
  if (nonEmptyText(field.sensitivity)) sections.push({ title: 'In one line', content: sentence(field.sensitivity) });
  return sections;
}

// ---- Markdown -------------------------------------------------------------------------------------

const NUMBERED_ITEM = /^\d+\.\s+/;
const BULLETED_ITEM = /^[-*]\s+/;

// The blocks of a small Markdown subset: paragraphs, numbered and bulleted lists. Each block is
// {kind: 'p' | 'ol' | 'ul', items: [text]}; a paragraph has one item. Nothing else is Markdown here:
// headings, tags and the rest stay the text they are.
function mdBlocks(md) {
  const blocks = [];
  for (const chunk of String(md).split(/\n\s*\n/)) {
    const lines = chunk.split('\n').filter((line) => line.trim() !== '');
    if (lines.length === 0) continue;
    const marker = NUMBERED_ITEM.test(lines[0]) ? NUMBERED_ITEM : BULLETED_ITEM.test(lines[0]) ? BULLETED_ITEM : null;
    if (!marker) {
      blocks.push({ kind: 'p', items: [lines.map((line) => line.trim()).join(' ')] });
      continue;
    }
    const items = [];
    for (const line of lines) {
      if (marker.test(line)) items.push(line.replace(marker, '').trim());
      else if (items.length > 0) items[items.length - 1] += ` ${line.trim()}`;
    }
    blocks.push({ kind: marker === NUMBERED_ITEM ? 'ol' : 'ul', items });
  }
  return blocks;
}

// The runs of one item or paragraph: [{text, style}], style 'strong' between double asterisks,
// 'code' between backticks, null elsewhere.
function mdRuns(text) {
  const runs = [];
  let from = 0;
  for (const match of text.matchAll(/\*\*(.+?)\*\*|`([^`]+)`/g)) {
    if (match.index > from) runs.push({ text: text.slice(from, match.index), style: null });
    runs.push(match[1] !== undefined ? { text: match[1], style: 'strong' } : { text: match[2], style: 'code' });
    from = match.index + match[0].length;
  }
  if (from < text.length) runs.push({ text: text.slice(from), style: null });
  return runs;
}

function mdInline(text) {
  return mdRuns(text).map((run) => (run.style ? el(run.style, {}, run.text) : run.text));
}

// Markdown text as elements and text nodes, never through markup.
function mdToDom(md) {
  const fragment = document.createDocumentFragment();
  for (const block of mdBlocks(md)) {
    if (block.kind === 'p') fragment.append(el('p', {}, ...mdInline(block.items[0])));
    else fragment.append(el(block.kind, {}, ...block.items.map((item) => el('li', {}, ...mdInline(item)))));
  }
  return fragment;
}
