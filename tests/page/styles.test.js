// The style sheet's themes, print rules and narrow-window layout, and the page's pictures.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { STARTED, startedExcept } from './fixtures.js';
import { usePageHost } from './host.js';

const openPage = usePageHost();

const TOKENS = ['--bg', '--panel', '--text', '--muted', '--line', '--accent-ink', '--series-1', '--side', '--side-edge'];

function tokens(page) {
  return page.evaluate((names) => {
    const style = getComputedStyle(document.documentElement);
    return Object.fromEntries(names.map((name) => [name, style.getPropertyValue(name).trim()]));
  }, TOKENS);
}

test('the dark scheme changes the colour tokens at once; the sidebar stays dark', async (t) => {
  const { page } = await openPage(t, { answer: STARTED });
  assert.deepEqual(await tokens(page), {
    '--bg': '#f3f4f6',
    '--panel': '#ffffff',
    '--text': '#0f1b2d',
    '--muted': '#5b6b82',
    '--line': '#d8dde6',
    '--accent-ink': '#c4400e',
    '--series-1': '#2a78d6',
    '--side': '#0f1b2d',
    '--side-edge': 'transparent',
  });
  const light = await page.evaluate(() => [getComputedStyle(document.body).backgroundColor, getComputedStyle(document.body).colorScheme]);

  await page.emulateMedia({ colorScheme: 'dark' });
  assert.deepEqual(await tokens(page), {
    '--bg': '#0a1220',
    '--panel': '#14213a',
    '--text': '#e9edf5',
    '--muted': '#94a3bb',
    '--line': '#273652',
    '--accent-ink': '#ff7d4a',
    '--series-1': '#3987e5',
    '--side': '#16243d',
    '--side-edge': '#2c3e60',
  });
  const dark = await page.evaluate(() => [getComputedStyle(document.body).backgroundColor, getComputedStyle(document.body).colorScheme]);
  assert.deepEqual([light, dark], [
    ['rgb(243, 244, 246)', 'light'],
    ['rgb(10, 18, 32)', 'dark'],
  ]);
  assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('nav.side')).backgroundColor), 'rgb(22, 36, 61)');
});

test('printing shows the Batch Sheet alone, black on white, from any view', async (t) => {
  const { page } = await openPage(t, { answer: STARTED, colorScheme: 'dark' });
  await page.click('button.nav[data-view="studies"]');
  await page.emulateMedia({ media: 'print' });
  const printed = await page.evaluate(() => {
    const display = (element) => getComputedStyle(element).display;
    return {
      views: [...document.querySelectorAll('section.view')].filter((view) => display(view) !== 'none').map((view) => view.id),
      sidebar: display(document.querySelector('nav.side')),
      helpLinks: [...document.querySelectorAll('a.help-link')].filter((link) => display(link) !== 'none').length,
      background: getComputedStyle(document.body).backgroundColor,
      text: getComputedStyle(document.body).color,
      overflow: getComputedStyle(document.body).overflow,
    };
  });
  assert.deepEqual(printed, {
    views: ['view-batch'],
    sidebar: 'none',
    helpLinks: 0,
    background: 'rgb(255, 255, 255)',
    text: 'rgb(0, 0, 0)',
    overflow: 'visible',
  });
  await page.emulateMedia({ media: 'screen' });
  assert.deepEqual(await page.evaluate(() => currentView()), 'studies');
});

test('at 1000 px the ingredient picker becomes a drawer and the Formulation grid two columns', async (t) => {
  const layout = (page) =>
    page.evaluate(() => {
      const style = (id) => getComputedStyle($(id));
      return {
        picker: style('picker').display,
        position: style('picker').position,
        show: style('btn-picker-open').display !== 'none',
        hide: style('btn-picker-close').display !== 'none',
        columns: getComputedStyle(document.querySelector('.form-grid')).gridTemplateColumns.split(' ').length,
      };
    });

  const { page } = await openPage(t, { answer: STARTED, viewport: { width: 1000, height: 700 } });
  assert.deepEqual(await layout(page), { picker: 'none', position: 'sticky', show: true, hide: true, columns: 2 });
  await page.evaluate(() => document.body.classList.add('picker-open'));
  assert.deepEqual(await layout(page), { picker: 'flex', position: 'fixed', show: true, hide: true, columns: 2 });
  const drawer = await page.evaluate(() => {
    const box = $('picker').getBoundingClientRect();
    return [box.left, box.width, box.height];
  });
  assert.deepEqual(drawer, [200, 300, 700]);
  await page.evaluate(() => document.body.classList.remove('picker-open'));
  assert.equal((await layout(page)).picker, 'none');

  await page.setViewportSize({ width: 1001, height: 700 });
  await page.evaluate(() => document.body.classList.add('picker-open'));
  assert.deepEqual(await layout(page), { picker: 'flex', position: 'sticky', show: false, hide: false, columns: 3 });
});

test('a view title never wraps, even beside a long status line', async (t) => {
  const { page } = await openPage(t, { answer: STARTED, viewport: { width: 960, height: 640 } });
  await page.click('button.nav[data-view="library"]');
  const lines = await page.evaluate(() => {
    const title = document.querySelector('#view-library h1');
    title.after(el('span', { class: 'muted' }, 'A status message long enough to crowd the title row of this view '.repeat(4)));
    return Math.round(title.getBoundingClientRect().height / parseFloat(getComputedStyle(title).lineHeight || '30'));
  });
  assert.equal(lines, 1);
});

test('the logo and the three figures are served and carry their titles', async (t) => {
  const { page } = await openPage(t, { answer: STARTED });
  const logo = await page.evaluate(() => {
    const image = document.querySelector('.brand img');
    return [image.complete, image.naturalWidth, image.naturalHeight, image.alt, image.getBoundingClientRect().width];
  });
  assert.deepEqual(logo, [true, 96, 96, 'Velmora', 36]);

  const figures = await page.evaluate(async () => {
    const read = async (name) => {
      const text = await (await fetch(`figures/${name}.svg`)).text();
      const svg = new DOMParser().parseFromString(text, 'image/svg+xml').documentElement;
      return [svg.getAttribute('width'), svg.getAttribute('height'), svg.querySelector('title').textContent, Boolean(svg.querySelector('desc'))];
    };
    return Promise.all(['F1-user-path', 'F11-measuring-density', 'F12-particle-size'].map(read));
  });
  assert.deepEqual(figures, [
    ['920', '318', 'From a recipe to a characterized propellant', true],
    ['760', '420', 'Measuring the density of a cast grain', true],
    ['660', '450', 'Reading d10, d50 and d90 off a cumulative particle-size curve', true],
  ]);
});

test('from 960 px up every tile keeps its value and unit inside, a long name wraps, and the full layout starts above 1300 px', async (t) => {
  const host = await openPage(t, { answer: startedExcept('list_ingredients'), load: false, viewport: { width: 1280, height: 860 } });
  const long = 'Y'.repeat(120);
  const input = { id: null, name: long, formula: 'C1', dhf_cal_g: 0, density_g_cc: 1, category: 'Fuel' };
  assert.ok((await host.command('save_custom_ingredient', { input })).ok);
  await host.load();
  const { page } = host;
  await page.waitForFunction(() => document.body.dataset.startup === 'done');
  await page.evaluate(async (name) => {
    const id = (wanted) => library.find((entry) => entry.name === wanted).index;
    recipe = [
      { index: id('AMMONIUM PERCHLORATE (AP)'), grams: 68 },
      { index: id('R45 HTPB (UTC)'), grams: 20 },
      { index: id('ALUMINUM (PURE CRYSTALINE)'), grams: 12 },
      { index: id(name), grams: 0 },
    ];
    renderRecipe();
    await runSolve();
  }, long);

  const measured = [];
  for (const width of [960, 1100, 1280, 1300, 1301, 1440]) {
    await page.setViewportSize({ width, height: 860 });
    measured.push(
      await page.evaluate((width) => {
        const outside = [];
        for (const tile of document.querySelectorAll('#tiles .tile')) {
          const box = tile.getBoundingClientRect();
          const right = box.right - parseFloat(getComputedStyle(tile).paddingRight) + 0.5;
          for (const part of tile.querySelectorAll('.v, .u')) {
            if (part.getBoundingClientRect().right > right) outside.push(`${tile.querySelector('.k').textContent} ${part.className}`);
          }
        }
        const fits = (element) => element.scrollWidth <= element.clientWidth;
        const entry = document.querySelector('#ingredient-list li .muted');
        return {
          width,
          tiles: document.querySelectorAll('#tiles .tile').length,
          outside,
          recipeFits: fits($('recipe').closest('.card')),
          viewFits: fits($('view-formulation')),
          columns: getComputedStyle(document.querySelector('.form-grid')).gridTemplateColumns.split(' ').length,
          formulaLines: Boolean(entry) && getComputedStyle(entry).display !== 'none',
        };
      }, width),
    );
  }
  const expected = (width, columns, formulaLines) => ({
    width, tiles: 10, outside: [], recipeFits: true, viewFits: true, columns, formulaLines,
  });
  assert.deepEqual(measured, [
    expected(960, 2, false),
    expected(1100, 3, false),
    expected(1280, 3, false),
    expected(1300, 3, false),
    expected(1301, 3, true),
    expected(1440, 3, true),
  ]);
});
