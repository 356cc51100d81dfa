// The Help view: its chapters and contents, the word search, and the way in from "?" links.
import assert from 'node:assert/strict';
import path from 'node:path';
import { test } from 'node:test';
import { STARTED, shownView } from './fixtures.js';
import { usePageHost } from './host.js';

const openPage = usePageHost();

// Chapter, then each section's id and the title the contents list gives it.
const CHAPTERS = [
  ['Getting started', ['help-quick-start', 'Quick start'], ['help-units', 'Units'], ['help-saving', 'Saving recipes']],
  [
    'Workflows',
    ['help-wf-burnsim', 'First recipe to BurnSim'],
    ['help-wf-burn-rate', 'Burn rate and a nozzle'],
    ['help-wf-optimize', 'Optimize a mix, make a batch'],
  ],
  [
    'Formulation and results',
    ['help-recipe', 'The recipe and its notes'],
    ['help-results', 'What the numbers mean'],
    ['help-databases', 'Product database'],
    ['help-conditions', 'Conditions and ions'],
    ['help-delivered', 'Delivered performance'],
    ['help-frozen', 'Frozen, frozen at throat and shifting'],
    ['help-separation', 'Flow separation'],
    ['help-oxygen-balance', 'Oxygen balance'],
    ['help-gas-yield', 'Gas yield and specific force'],
    ['help-transport', 'Viscosity, conductivity and Prandtl number'],
    ['help-properties', 'Properties and where they came from'],
    ['help-appearance', 'Exhaust appearance'],
    ['help-hazards', 'Hazard flags'],
    ['help-own-ingredients', 'Your own ingredients'],
    ['help-bismuth', 'Bismuth'],
  ],
  ['Propellant Library', ['help-library', 'Propellant Library']],
  [
    'Studies',
    ['help-studies', 'Running a study'],
    ['help-study-mix', 'Mix study and peak Isp'],
    ['help-study-pressure', 'Chamber pressure'],
    ['help-study-nozzle', 'Nozzle expansion ratio'],
    ['help-mix-maps', 'Mix maps'],
  ],
  ['Compare', ['help-compare', 'Comparing recipes'], ['help-compare-burn', 'Comparing burn rates']],
  [
    'Burn rate and Kn',
    ['help-burn-rate', 'Burn rate'],
    ['help-burn-laws', 'Burn rate laws'],
    ['help-burn-points', 'Points measured elsewhere'],
    ['help-kn', 'Kn and nozzle throat'],
  ],
  [
    'Batch sheet',
    ['help-batch', 'Batch sheet'],
    ['help-grades', 'Grades and particle sizes'],
    ['help-particle-size', 'Reading a particle size distribution'],
    ['help-curative', 'Curative'],
    ['help-cost', 'Cost'],
    ['help-batch-log', 'Batch log'],
  ],
  [
    'Erosive burning',
    ['help-erosive', 'What it is'],
    ['help-erosive-path', 'The path to a characterized propellant'],
    ['help-erosive-models', 'Which model should I use?'],
    ['help-erosive-rows', 'Reading the checklist'],
    ['help-erosive-solid', 'Solid thermal properties'],
    ['help-erosive-density', 'Measuring density as cast'],
    ['help-erosive-run', 'Grain temperature'],
    ['help-erosive-tests', 'The tests behind the numbers'],
    ['help-erosive-fictitious', 'The worked example: Wimpy Red'],
  ],
  [
    'Export',
    ['help-export-text', 'Summary text and CSV'],
    ['help-burnsim', 'BurnSim'],
    ['help-openmotor', 'openMotor'],
    ['help-brakel', 'Brakel'],
    ['help-pdf', 'PDF data sheet'],
    ['help-qorcoded', 'QORCODED ingredient file'],
  ],
  ['Reference', ['help-limits', 'Limits'], ['help-about', 'About']],
];

// What the view shows now: chapters, sections, contents and marks.
function helpState(page) {
  return page.evaluate(() => {
    const visible = (node) => !node.hidden;
    return {
      chapters: [...document.querySelectorAll('#view-help .help-chapter')].filter(visible).map(
        (chapter) => chapter.querySelector('.help-chapter-title').textContent,
      ),
      sections: [...document.querySelectorAll('#view-help section.help-sec')].filter(visible).map((s) => s.id),
      hiddenSections: [...document.querySelectorAll('#view-help section.help-sec')]
        .filter((s) => s.hidden)
        .map((s) => s.id),
      groups: [...document.querySelectorAll('#help-contents .help-group')].filter(visible).map(
        (group) => group.querySelector('strong').textContent,
      ),
      links: [...document.querySelectorAll('#help-contents li')].filter(visible).map((li) =>
        li.querySelector('a').getAttribute('href').slice(1),
      ),
      marks: [...document.querySelectorAll('#view-help mark.help-hit')].map((mark) => [
        mark.closest('section.help-sec').id,
        mark.textContent,
      ]),
      noHits: !document.getElementById('help-nohits').hidden,
    };
  });
}

async function search(page, text) {
  await page.fill('#help-search', text);
}

test('the view holds eleven chapters of sections in order, and the contents link each one', async (t) => {
  const { page } = await openPage(t, { answer: STARTED });
  const shown = await page.evaluate(() => ({
    chapters: [...document.querySelectorAll('#view-help .help-chapter')].map((chapter) => [
      chapter.querySelector('.help-chapter-title').textContent,
      ...[...chapter.querySelectorAll('section.help-sec')].map((section) => section.id),
    ]),
    contents: [...document.querySelectorAll('#help-contents .help-group')].map((group) => [
      group.querySelector('strong').textContent,
      ...[...group.querySelectorAll('a')].map((a) => [a.getAttribute('href').slice(1), a.textContent]),
    ]),
    headings: [...document.querySelectorAll('#view-help section.help-sec')].every(
      (s) => s.firstElementChild.tagName === 'H2',
    ),
    heading: document.querySelector('#help-oxygen-balance h2').textContent,
    label: document.getElementById('help-contents').getAttribute('aria-label'),
    field: ['placeholder', 'title', 'aria-label', 'spellcheck'].map((name) =>
      document.getElementById('help-search').getAttribute(name),
    ),
    noHits: [document.getElementById('help-nohits').textContent, document.getElementById('help-nohits').hidden],
  }));
  assert.deepEqual(shown.contents, CHAPTERS);
  assert.deepEqual(
    shown.chapters,
    CHAPTERS.map(([title, ...sections]) => [title, ...sections.map(([id]) => id)]),
  );
  assert.equal(CHAPTERS.flat().filter(Array.isArray).length, 56);
  assert.ok(shown.headings, 'every section opens with its heading');
  assert.equal(shown.heading, 'Oxygen balance and equivalence ratio');
  assert.equal(shown.label, 'Help contents');
  assert.deepEqual(shown.field, [
    'Search help…',
    'Show only the Help sections that contain these words.',
    'Search help',
    'false',
  ]);
  assert.deepEqual(shown.noHits, ['No help sections match.', true]);
});

test('searching "oxygen balance" shows only sections holding both words, marked; clearing restores all', async (t) => {
  const { page } = await openPage(t, { answer: STARTED });
  await page.click('button.nav[data-view="help"]');
  const before = await page.evaluate(() => document.querySelector('#view-help').innerHTML);
  const texts = await page.evaluate(() =>
    Object.fromEntries(
      [...document.querySelectorAll('#view-help section.help-sec')].map((s) => [s.id, s.textContent.toLowerCase()]),
    ),
  );
  const holdsBoth = Object.keys(texts).filter((id) => texts[id].includes('oxygen') && texts[id].includes('balance'));
  assert.ok(holdsBoth.includes('help-oxygen-balance') && holdsBoth.length >= 2, `${holdsBoth}`);

  await search(page, '  Oxygen   BALANCE ');
  const state = await helpState(page);
  assert.deepEqual(state.sections, holdsBoth);
  assert.deepEqual(state.links, holdsBoth);
  const chapterOf = Object.fromEntries(CHAPTERS.flatMap(([title, ...sections]) => sections.map(([id]) => [id, title])));
  const chapters = [...new Set(holdsBoth.map((id) => chapterOf[id]))];
  assert.deepEqual(state.chapters, chapters);
  assert.deepEqual(state.groups, chapters);
  assert.equal(state.noHits, false);
  for (const id of holdsBoth) {
    const marked = new Set(state.marks.filter(([section]) => section === id).map(([, text]) => text.toLowerCase()));
    assert.deepEqual([...marked].sort(), ['balance', 'oxygen'], `marks in ${id}`);
  }
  // The heading's own words are marked in place, their case kept.
  assert.equal(
    await page.evaluate(() => document.querySelector('#help-oxygen-balance h2').innerHTML),
    '<mark class="help-hit">Oxygen</mark> <mark class="help-hit">balance</mark> and equivalence ratio',
  );

  await search(page, '');
  const cleared = await helpState(page);
  assert.deepEqual([cleared.hiddenSections, cleared.marks, cleared.noHits], [[], [], false]);
  assert.equal(cleared.chapters.length, 11);
  assert.equal(await page.evaluate(() => document.querySelector('#view-help').innerHTML), before);
});

test('a search that matches nothing shows only "No help sections match."; a full stop is a full stop', async (t) => {
  const { page } = await openPage(t, { answer: STARTED });
  await page.click('button.nav[data-view="help"]');
  for (const words of ['zzyzx', 'o.ygen', 'oxygen zzyzx', '<img src=x onerror="window.__injected = 1">']) {
    await search(page, words);
    const state = await helpState(page);
    assert.deepEqual(
      [state.chapters, state.sections, state.groups, state.links, state.noHits],
      [[], [], [], [], true],
      words,
    );
    assert.ok(await page.locator('#help-nohits').isVisible());
  }
  assert.equal(await page.evaluate(() => window.__injected), undefined);

  // "1.88" is found literally and marked whole; a pattern character in a word matches only itself.
  await search(page, '1.88 (1.88');
  const state = await helpState(page);
  assert.deepEqual(state.sections, ['help-separation']);
  assert.deepEqual(state.marks, [['help-separation', '(1.88']]);
});

test('a "?" link into a section the search hides clears the search and shows the section', async (t) => {
  const { page } = await openPage(t, { answer: STARTED });
  await page.click('button.nav[data-view="help"]');
  await search(page, 'bismuth');
  assert.ok((await helpState(page)).hiddenSections.includes('help-kn'));

  await page.evaluate(() => {
    document.querySelector('#view-formulation .card').append(el('span', { id: 'made-link' }, helpLink('help-kn')));
    showView('formulation');
  });
  assert.deepEqual(
    await page.evaluate(() => {
      const link = document.querySelector('#made-link a');
      return [link.className, link.getAttribute('href'), link.title, link.textContent];
    }),
    ['help-link', '#help-kn', 'Help on this', '?'],
  );
  await page.click('#made-link a');
  assert.equal(await shownView(page), 'help');
  const state = await helpState(page);
  assert.deepEqual([state.hiddenSections, state.marks, await page.inputValue('#help-search')], [[], [], '']);
  assert.ok(await page.locator('#help-kn').evaluate((s) => s.classList.contains('help-flash')));
  assert.ok(await page.locator('#help-kn').isVisible());
  const top = await page.locator('#help-kn').evaluate((s) => s.getBoundingClientRect().top);
  assert.ok(top >= 0 && top < 40, `section top at ${top}`);

  // A section the search shows keeps the search; the contents open their sections too.
  await search(page, 'kn');
  await page.click('#help-contents a[href="#help-burn-rate"]');
  assert.equal(await page.inputValue('#help-search'), 'kn');
  assert.ok(await page.locator('#help-burn-rate').evaluate((s) => s.classList.contains('help-flash')));
  assert.equal(await page.evaluate(() => location.hash), '');
});

test('the Erosive burning chapter: nine sections of text under their headings, F1 and F11 drawn in theirs', async (t) => {
  const { page } = await openPage(t, { answer: STARTED });
  await page.click('button.nav[data-view="help"]');
  await page.waitForFunction(() => [...document.querySelectorAll('#view-help img')].every((image) => image.complete));
  const chapter = await page.evaluate(() =>
    [...document.querySelectorAll('#help-erosive ~ section, #help-erosive')].map((section) => ({
      id: section.id,
      heading: section.querySelector('h2').textContent,
      words: section.textContent.trim().split(/\s+/).length,
      figures: [...section.querySelectorAll('figure.help-fig')].map((figure) => {
        const image = figure.querySelector('img');
        return [image.getAttribute('src'), image.complete && image.naturalWidth > 0, image.alt.length > 200, figure.querySelector('figcaption') !== null];
      }),
    })),
  );
  assert.deepEqual(
    chapter.map(({ id, heading, figures }) => [id, heading, figures]),
    [
      ['help-erosive', 'What erosive burning is, and what this page is for', []],
      [
        'help-erosive-path',
        'The path from a recipe to a characterized propellant',
        [['figures/F1-user-path.svg', true, true, true]],
      ],
      ['help-erosive-models', 'Which model should I use?', []],
      ['help-erosive-rows', 'Reading the checklist', []],
      ['help-erosive-solid', 'The solid thermal properties', []],
      ['help-erosive-density', 'Measuring density as cast', [['figures/F11-measuring-density.svg', true, true, true]]],
      ['help-erosive-run', 'Grain temperature, and why it is not a propellant property', []],
      ['help-erosive-tests', 'The tests behind the numbers', []],
      ['help-erosive-fictitious', 'The worked example: Wimpy Red', []],
    ],
  );
  for (const { id, words } of chapter) assert.ok(words > 100, `${id} holds ${words} words`);
  const texts = Object.fromEntries(
    await page.$$eval('#view-help section[id^="help-erosive"]', (sections) => sections.map((s) => [s.id, s.textContent.replace(/\s+/g, ' ')])),
  );
  for (const [id, phrases] of [
    ['help-erosive-path', ['Not ready', 'Can predict, with estimates', 'Can predict', 'Characterized']],
    ['help-erosive-rows', ['Met', 'Caveat', 'Missing', 'Info', 'Blocked', 'Enter value', 'Why?', 'How do I get this?']],
    ['help-erosive-density', ['90%', '100.5%']],
    ['help-erosive-fictitious', ['FICTITIOUS TEST DATA: not measured, not for motor design or flight.']],
  ]) {
    for (const phrase of phrases) assert.ok(texts[id].includes(phrase), `${id} names ${phrase}`);
  }

  if (process.env.OMBREL_SCREENSHOTS) {
    await page.setViewportSize({ width: 1280, height: 5400 });
    for (const scheme of ['light', 'dark']) {
      await page.emulateMedia({ colorScheme: scheme });
      await page.locator('.help-chapter', { has: page.locator('#help-erosive') }).screenshot({
        path: path.join(process.env.OMBREL_SCREENSHOTS, `help-erosive-${scheme}.png`),
      });
    }
  }
});
