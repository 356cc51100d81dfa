// The Help view: chapters of short sections, the contents list built from them, the word search that
// narrows the sections and marks the hits, and the way in from every "?" link.

import { $, callView, el, showView } from './frame.js';

// The small "?" beside a heading that opens a Help section.
export function helpLink(id) {
  return el('a', { class: 'help-link', href: `#${id}`, title: 'Help on this' }, '?');
}

export function showHelp(id) {
  const section = id ? document.getElementById(id) : null;
  if (!section) return;
  // A jump into a section the search has hidden clears the search, so everything shows again.
  if (section.hidden || section.closest('.help-chapter')?.hidden) {
    const search = $('help-search');
    if (search) search.value = '';
    callView('filterHelp');
  }
  showView('help');
  section.scrollIntoView({ block: 'start' });
  flash(section);
}

// The figures wait until Help is first shown, so the first view is drawn without fetching them; from
// then on they load at once rather than each as it scrolls into sight.
export function enterHelp() {
  for (const image of document.querySelectorAll('#view-help img[loading="lazy"]')) image.loading = 'eager';
}

// Removing the class and laying the element out again restarts a highlight that is still running.
export function flash(element) {
  element.classList.remove('help-flash');
  void element.offsetWidth;
  element.classList.add('help-flash');
}

function helpSections() {
  return [...document.querySelectorAll('#view-help section.help-sec')];
}

// The contents: one group per chapter, one link per section. A section's short title is its
// data-title where its heading is longer.
function buildHelpContents() {
  const contents = $('help-contents');
  if (!contents) return;
  const groups = [...document.querySelectorAll('#view-help .help-chapter')].map((chapter) => {
    const title = chapter.querySelector('.help-chapter-title')?.textContent.trim() ?? '';
    const links = [...chapter.querySelectorAll('section.help-sec')].map((section) => {
      const text = section.dataset.title ?? section.querySelector('h2')?.textContent.trim() ?? section.id;
      return el('li', {}, el('a', { href: `#${section.id}` }, text));
    });
    return el('div', { class: 'help-group' }, el('strong', {}, title), el('ul', {}, ...links));
  });
  contents.replaceChildren(...groups);
}

// The search field's words: lower case, split at white space.
function helpWords(text) {
  return String(text).trim().toLowerCase().split(/\s+/).filter(Boolean);
}

// One pattern that finds any of the words, each taken literally; longer words first, so a word that
// holds another is marked whole.
function helpPattern(words) {
  const escaped = [...new Set(words)]
    .sort((a, b) => b.length - a.length)
    .map((word) => word.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'));
  return new RegExp(escaped.join('|'), 'gi');
}

function unmarkHelp() {
  for (const mark of [...document.querySelectorAll('#view-help mark.help-hit')]) {
    const parent = mark.parentNode;
    mark.replaceWith(document.createTextNode(mark.textContent));
    parent.normalize();
  }
}

// Wraps every match in the section's text runs in a mark; the text between matches stays as it was.
function markHelp(section, pattern) {
  const walker = document.createTreeWalker(section, NodeFilter.SHOW_TEXT);
  const runs = [];
  for (let node = walker.nextNode(); node; node = walker.nextNode()) runs.push(node);
  for (const run of runs) {
    const text = run.nodeValue;
    if (text.search(pattern) < 0) continue;
    const pieces = [];
    let from = 0;
    for (const match of text.matchAll(pattern)) {
      if (match.index > from) pieces.push(text.slice(from, match.index));
      pieces.push(el('mark', { class: 'help-hit' }, match[0]));
      from = match.index + match[0].length;
    }
    if (from < text.length) pieces.push(text.slice(from));
    run.replaceWith(...pieces);
  }
}

export function filterHelp() {
  const words = helpWords($('help-search')?.value ?? '');
  unmarkHelp();

  let shown = 0;
  for (const section of helpSections()) {
    const text = section.textContent.toLowerCase();
    section.hidden = !words.every((word) => text.includes(word));
    if (!section.hidden) shown += 1;
  }
  for (const chapter of document.querySelectorAll('#view-help .help-chapter')) {
    chapter.hidden = !chapter.querySelector('section.help-sec:not([hidden])');
  }
  for (const group of document.querySelectorAll('#help-contents .help-group')) {
    for (const link of group.querySelectorAll('a')) {
      const section = document.getElementById(link.getAttribute('href').slice(1));
      link.parentElement.hidden = !section || section.hidden;
    }
    group.hidden = !group.querySelector('li:not([hidden])');
  }
  $('help-nohits').hidden = shown > 0;

  if (words.length === 0) return;
  const pattern = helpPattern(words);
  for (const section of helpSections()) {
    if (!section.hidden) markHelp(section, pattern);
  }
}

export function wireHelp() {
  buildHelpContents();
  $('help-search')?.addEventListener('input', filterHelp);
  wireHelpLinks();
}

function wireHelpLinks() {
  document.addEventListener('click', (event) => {
    const link = event.target.closest?.('a.help-link, #help-contents a');
    if (!link) return;
    event.preventDefault();
    showHelp((link.getAttribute('href') ?? '').replace(/^#/, ''));
  });
}
