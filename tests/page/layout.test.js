// Every view at the default window (1280 × 860) and at 960 × 720, light and dark, filled with a long
// unbroken recipe name, a long ingredient name of the user's own, long firing and batch labels and long
// status messages: nothing may be wider than its card, table or bar, no button may be squeezed below
// its text, and no number may break over two lines. OMBREL_SCREENSHOTS=<folder> keeps pictures of each
// view, window by window down the view.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { startedExcept } from './fixtures.js';
import { usePageHost } from './host.js';

const openPage = usePageHost();
const STARTUP = startedExcept('list_ingredients', 'list_propellants');
const FIXTURE = fs.readFileSync(new URL('../fixtures/eb-methods.json', import.meta.url), 'utf8');

const LONG_NAME = `Longburner${'X'.repeat(110)}`;
const LONG_INGREDIENT = `Mybinder${'Y'.repeat(100)}`;
const LONG_LABEL = `Batch${'7'.repeat(80)}`;
const LONG_PATH = `/home/someone/Documents/Rocketry/Propellants/${'Q'.repeat(90)}/${LONG_NAME}.omrec`;
const LONG_MESSAGE =
  "Batch logged. Not shared: This recipe has not been added to Brakel's library, so Oskul and Brakel could not find the propellant it is a batch of. Add it on the Export page first.";

const SIZES = [
  { width: 1280, height: 860 },
  { width: 960, height: 720 },
];

// What each view shows once it is drawn, and the long messages its own writers put into it.
const VIEWS = {
  formulation: {
    ready: () => document.querySelector('#tiles .tile') !== null,
    fill: () => setStatus(`saved to ${LONG_PATH}`),
  },
  properties: {
    ready: () => document.querySelector('table.props') !== null,
  },
  batch: {
    ready: () => !$('batch-sheet').hidden && document.querySelector('#log-list .log-entry') !== null,
    fill: (text) => batchStatus(text),
  },
  library: { ready: () => document.querySelector('#preset-list .preset') !== null },
  studies: { ready: () => !$('study-out').hidden },
  compare: { ready: () => document.querySelector('#compare-body table') !== null },
  burn: {
    mode: 'measured',
    ready: () =>
      !$('burn-table').classList.contains('kn') &&
      !$('burn-out').hidden &&
      !$('kn-card').hidden &&
      document.querySelectorAll('#laws-table tbody tr').length === 2,
  },
  'burn-kn': {
    mode: 'kn',
    ready: () =>
      $('burn-table').classList.contains('kn') &&
      !$('burn-out').hidden &&
      [...document.querySelectorAll('#burn-table [data-out="estimate"]')].every((cell) => cell.textContent !== ''),
  },
  erosive: {
    ready: () => document.querySelector('#eb-body tr.eb-row') !== null && !$('eb-guide-panel').hidden,
    // Each step of the guide is measured open, one at a time, as a user reads them.
    parts: async (host, measure) => {
      for (let step = 2; step <= 7; step++) {
        await host.page.click(`#eb-guide-panel li[data-step="${step}"] > button.eb-step-head`);
        await host.page.waitForFunction((at) => document.querySelector(`#eb-guide-panel li[data-step="${at}"] .eb-step-body`) !== null, step);
        await measure(`guide step ${step}`);
      }
    },
  },
  export: { ready: () => $('export-text-card') !== null && $('export-summary')?.textContent !== '' },
  help: {
    ready: () => [...document.querySelectorAll('figure.help-fig img')].every((image) => image.complete && image.naturalWidth > 0),
    // In the default window the figures are shown at the size their lettering was drawn for.
    check: () =>
      window.innerWidth < 1280
        ? []
        : [...document.querySelectorAll('figure.help-fig img')]
            .filter((image) => image.getBoundingClientRect().width < image.naturalWidth)
            .map((image) => `the figure ${image.getAttribute('src')} is drawn at ${Math.round(image.getBoundingClientRect().width)} of its ${image.naturalWidth} px`),
  },
};

// Everything of the shown view that is cut off or sticks out, worded for the failure message.
function faults() {
  const view = document.querySelector('section.view:not([hidden])');
  const name = (element) => {
    const id = element.id ? `#${element.id}` : '';
    const classes = typeof element.className === 'string' && element.className ? `.${element.className.trim().split(/\s+/).join('.')}` : '';
    const text = (element.textContent ?? '').trim().replace(/\s+/g, ' ').slice(0, 40);
    return `${element.tagName.toLowerCase()}${id}${classes} "${text}"`;
  };
  const shown = (element) => element.checkVisibility({ visibilityProperty: true });
  const found = [];
  const boxes = [view, ...view.querySelectorAll('*')].filter(shown);
  for (const element of boxes) {
    const style = getComputedStyle(element);
    // A box may hide the end of a long name, never part of a figure.
    if (element.tagName === 'INPUT' && /^[−+-]?[\d.,]+(e[−+-]?\d+)?$/.test(element.value) && element.scrollWidth > element.clientWidth) {
      found.push(`${name(element)} ${element.getAttribute('aria-label') ?? ''} shows only part of ${element.value}`);
    }
    if (['INPUT', 'TEXTAREA', 'SELECT', 'OPTION'].includes(element.tagName)) continue;
    if (element.closest('svg') || element.classList.contains('visually-hidden')) continue;
    // A line cut short on purpose carries its whole text on hover.
    const clamped = style.webkitLineClamp !== 'none' && element.scrollHeight > element.clientHeight;
    if ((style.textOverflow === 'ellipsis' && element.scrollWidth > element.clientWidth) || clamped) {
      if (element.title !== element.textContent) found.push(`${name(element)} is cut short without its whole text on hover`);
      continue;
    }
    const scrolls = style.overflowX !== 'visible';
    const boxLike = element.matches('.card, table, .bar, .bar-actions, .sheet, details, .table-scroll, .view, .row, button, .tiles, .tile, pre, .empty-state');
    if ((scrolls || boxLike) && element.scrollWidth > element.clientWidth + 1) {
      found.push(`${name(element)} is ${element.scrollWidth} px wide inside ${element.clientWidth} px`);
    }
  }
  // What reaches past the view's right edge, outermost only.
  const viewStyle = getComputedStyle(view);
  const edge = view.getBoundingClientRect().left + view.clientWidth - parseFloat(viewStyle.paddingRight) + 1;
  const past = new Set();
  for (const element of boxes) {
    if (element === view || element.closest('svg') || past.has(element.parentElement)) {
      if (past.has(element.parentElement)) past.add(element);
      continue;
    }
    const right = element.getBoundingClientRect().right;
    if (right > edge) {
      past.add(element);
      found.push(`${name(element)} reaches ${Math.round(right - edge)} px past the view's edge`);
    }
  }
  // A button's label stays on one line.
  for (const button of view.querySelectorAll('button')) {
    if (!shown(button) || button.classList.contains('link-btn')) continue;
    const style = getComputedStyle(button);
    const lines = Math.round((button.clientHeight - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom)) / parseFloat(style.lineHeight));
    if (lines > 1) found.push(`the button ${name(button)} breaks over ${lines} lines`);
  }
  // Card headings are all of one size, and so are the headings inside cards.
  for (const [selector, size] of [
    ['.card h2:not(.help-sec h2), details.disclosure > summary h2', '13px'],
    ['.card h3:not(.preset h3)', '15px'],
  ]) {
    for (const heading of view.querySelectorAll(selector)) {
      const shownSize = getComputedStyle(heading).fontSize;
      if (shown(heading) && shownSize !== size) found.push(`the heading ${name(heading)} is ${shownSize}, not ${size}`);
    }
  }
  // A figure never breaks over two lines.
  const walker = document.createTreeWalker(view, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = node.textContent.trim();
    if (!/^[−+-]?\d[\d,]*(\.\d+)?(e[−+-]?\d+)?$/.test(text) || !shown(node.parentElement)) continue;
    const range = document.createRange();
    range.selectNodeContents(node);
    const tops = new Set([...range.getClientRects()].filter((rect) => rect.width > 0).map((rect) => Math.round(rect.top)));
    if (tops.size > 1) found.push(`the figure ${text} in ${name(node.parentElement)} breaks over ${tops.size} lines`);
  }
  return found;
}

async function show(host, view) {
  const { page } = host;
  await page.evaluate(
    async ({ name, mode }) => {
      if (name === 'properties') {
        showView('formulation');
        showDetailTab('properties');
      } else if (mode) {
        showView('burn');
        if ($('burn-mode').value !== mode) {
          $('burn-mode').value = mode;
          $('burn-mode').dispatchEvent(new Event('change'));
        }
      } else {
        showView(name);
      }
    },
    { name: view, mode: VIEWS[view].mode },
  );
  // Drawn, with every command the view asked for answered.
  await host.quiet();
  await page.waitForFunction(VIEWS[view].ready);
  // Charts are drawn again at the view's width.
  await page.waitForFunction(() =>
    [...document.querySelectorAll('section.view:not([hidden]) .chart-wrap')].every((chart) => {
      const svg = chart.querySelector(':scope > svg');
      return !svg || chart.clientWidth === 0 || svg.viewBox.baseVal.width === chart.clientWidth;
    }),
  );
  // Whatever opens and closes is measured open.
  await page.evaluate(() => {
    for (const details of document.querySelectorAll('section.view:not([hidden]) details')) details.open = true;
  });
  if (VIEWS[view].fill) {
    // The writer's source is evaluated where LONG_PATH is one of its names.
    await page.evaluate(`((LONG_PATH) => (${VIEWS[view].fill})(${JSON.stringify(LONG_MESSAGE)}))(${JSON.stringify(LONG_PATH)})`);
  }
}

// Pictures of the view from its top down, one window at a time (the view scrolls inside the page).
async function keepPictures(page, stem) {
  const heights = await page.evaluate(() => {
    const view = document.querySelector('section.view:not([hidden])');
    return [view.scrollHeight, view.clientHeight];
  });
  for (let part = 0, top = 0; top < heights[0] && part < 4; part++, top += heights[1]) {
    await page.evaluate((at) => {
      document.querySelector('section.view:not([hidden])').scrollTop = at;
    }, top);
    await page.screenshot({ path: `${stem}-${part + 1}.png` });
  }
  await page.evaluate(() => {
    document.querySelector('section.view:not([hidden])').scrollTop = 0;
  });
}

async function ingredientIds(host) {
  const { result } = await host.command('list_ingredients');
  return (name) => result.find((ingredient) => ingredient.name === name).index;
}

async function fillEverything(host) {
  const { page } = host;
  const id = await ingredientIds(host);
  await page.evaluate(
    async ({ lines, name }) => {
      recipe = lines;
      $('recipe-name').value = name;
      renderRecipe();
      await runSolve();
    },
    {
      lines: [
        { index: id('POTASSIUM NITRATE'), grams: 65 },
        { index: id('SORBITOL'), grams: 35 },
        { index: id(LONG_INGREDIENT), grams: 0.5 },
      ],
      name: LONG_NAME,
    },
  );
  await page.waitForFunction(() => lastResult !== null && solveTimer === null);
  await page.evaluate(() => saveToMyPropellants());
  await page.evaluate(() => addToCompare());
  await page.evaluate(() => addToCompare());

  const logged = await host.command('log_batch', {
    entry: { date: '2024-05-17', recipe: LONG_NAME, batch: LONG_LABEL, notes: LONG_MESSAGE, rows: [{ name: LONG_INGREDIENT, planned_g: 10, actual_g: 10.2 }] },
    propellant: null,
  });
  assert.ok(logged.ok, logged.error);
  await page.evaluate(() => loadBatchLog());

  await page.evaluate(() => showView('burn'));
  for (const [time, pressure] of [[2, 800], [1.6, 1200], [1.3, 1600]]) {
    await page.click('#burn-add');
    const row = page.locator('#burn-table tbody tr').last();
    for (const [key, value] of Object.entries({ label: LONG_LABEL, od: 1.5, core: 0.5, length: 3, count: 2, throat: 0.3, time, pressure })) {
      await row.locator(`input[data-key="${key}"]`).fill(String(value));
    }
  }
  await page.evaluate(async () => {
    await fitBurn();
    renderBurnOutputs();
  });
  await page.click('#law-save');
  await page.click('#law-points');

  await page.evaluate(() => showView('studies'));
  await page.selectOption('#study-kind', 'pressure');
  await page.fill('#study-steps', '4');
  await page.click('#study-run');
  await page.waitForFunction(() => $('study-run').textContent === 'Run study' && !$('study-run').disabled, null, { timeout: 60_000 });

  await page.evaluate(() => showView('erosive'));
  await page.locator('#eb-model').selectOption('M-MA');
  await host.quiet();
  await page.click('#eb-guide');
  await host.quiet();
}

test('every view fits its window at 1280 × 860 and 960 × 720, light and dark, with long names and messages', async (t) => {
  const host = await openPage(t, { answer: STARTUP, load: false });
  fs.mkdirSync(path.join(host.home, 'Documents', 'Velmora'), { recursive: true });
  fs.writeFileSync(path.join(host.home, 'Documents', 'Velmora', 'eb-methods.json'), FIXTURE);
  const ingredient = { id: null, name: LONG_INGREDIENT, formula: 'C1 H2', dhf_cal_g: -100, density_g_cc: 1, category: 'Binder' };
  assert.ok((await host.command('save_custom_ingredient', { input: ingredient })).ok);
  await host.load();
  const { page } = host;
  await fillEverything(host);

  const screenshots = process.env.OMBREL_SCREENSHOTS;
  const found = [];
  for (const scheme of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme: scheme });
    for (const size of SIZES) {
      await page.setViewportSize(size);
      for (const view of Object.keys(VIEWS)) {
        await show(host, view);
        const stem = `layout-${view}-${size.width}-${scheme}`;
        const measure = async (part) => {
          const seen = [...(await page.evaluate(faults)), ...(VIEWS[view].check ? await page.evaluate(VIEWS[view].check) : [])];
          for (const fault of seen) found.push(`${view}${part ? ` ${part}` : ''} ${size.width} ${scheme}: ${fault}`);
          if (screenshots) await keepPictures(page, path.join(screenshots, part ? `${stem}-${part.replace(/\s+/g, '-')}` : stem));
        };
        await measure(null);
        if (VIEWS[view].parts) await VIEWS[view].parts(host, measure);
      }
    }
  }
  assert.equal(found.length, 0, `\n${found.join('\n')}`);
  assert.deepEqual(host.pageErrors, []);
});
