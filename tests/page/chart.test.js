// The chart script: its scale arithmetic in node, and what lineChart and heatMap draw in the browser.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import vm from 'node:vm';
import { STARTED } from './fixtures.js';
import { usePageHost } from './host.js';

const openPage = usePageHost();

function loadChartScript() {
  const context = vm.createContext({});
  vm.runInContext(fs.readFileSync(path.join(process.env.OMBREL_UI_DIR, 'chart.js'), 'utf8'), context);
  return vm.runInContext('chartScale', context);
}
const scale = loadChartScript();
const plain = (value) => JSON.parse(JSON.stringify(value));

test('nice ticks step by 1, 2, 2.5 or 5 times a power of ten and snap near-zero ticks to 0', () => {
  const cases = [
    [[0, 10, 5], [0, 2, 4, 6, 8, 10]],
    [[-0.8, 10.8, 5], [-2.5, 0, 2.5, 5, 7.5, 10]],
    [[3, 3, 5], [2, 2.5, 3, 3.5, 4]],
    [[200, 2000, 8], [0, 250, 500, 750, 1000, 1250, 1500, 1750, 2000]],
    [[-0.3, 0.3, 5], [-0.4, -0.2, 0, 0.2, 0.4]],
  ];
  for (const [[lo, hi, n], expected] of cases) {
    const ticks = plain(scale.niceTicks(lo, hi, n)).map((t) => Number(t.toPrecision(12)));
    assert.deepEqual(ticks, expected, `niceTicks(${lo}, ${hi}, ${n})`);
  }
  // -0.4 + 2 × 0.2 is 5.6e-17 in floating point; the tick is written as exactly 0.
  assert.ok(Object.is(scale.niceTicks(-0.3, 0.3, 5)[2], 0), 'the zero tick is exactly 0');
});

test('logarithmic ticks take 1, 2 and 5 per decade, finer over a short range, decades over a long one', () => {
  const ticks = (lo, hi) => plain(scale.logTicks(lo, hi)).map((t) => Number(t.toPrecision(12)));
  assert.deepEqual(ticks(Math.log10(100), Math.log10(2000)), [100, 200, 500, 1000, 2000]);
  assert.deepEqual(ticks(Math.log10(250), Math.log10(700)), [300, 400, 500, 600]);
  assert.deepEqual(ticks(-3, 4), [0.001, 0.01, 0.1, 1, 10, 100, 1000, 10000]);
});

test('the colour scale runs through the five viridis stops', () => {
  const cases = [
    [0, 'rgb(68,1,84)'],
    [0.25, 'rgb(59,82,139)'],
    [0.5, 'rgb(33,145,140)'],
    [1, 'rgb(253,231,37)'],
    [0.125, 'rgb(64,42,112)'],
    [0.875, 'rgb(174,216,68)'],
  ];
  for (const [t, expected] of cases) assert.equal(scale.scaleColor(t), expected, `t = ${t}`);
  assert.equal(scale.valueColor(5, 5, 5), 'rgb(33,145,140)', 'a range of one value takes the middle');
});

test('numbers are labelled with two decimals at most, without trailing zeros', () => {
  const cases = [
    [1000, '1000'],
    [2.5, '2.5'],
    [1.23456, '1.23'],
    [-0.001, '0'],
    [0.1 + 0.2, '0.3'],
  ];
  for (const [value, expected] of cases) assert.equal(scale.defaultFormat(value), expected);
});

// Draws into a fresh container of the given width on the Formulation view and answers what the test reads.
async function draw(page, kind, spec, width = 800) {
  await page.evaluate(
    ({ kind, spec, width }) => {
      document.getElementById('chart-under-test')?.remove();
      const box = el('div', { id: 'chart-under-test', style: `width: ${width}px` });
      document.querySelector('#view-formulation').prepend(box);
      // Functions do not cross into the page, so the specs name them by their decimals.
      for (const key of ['fmtX', 'fmtY', 'fmtV']) {
        if (typeof spec[key] === 'number') spec[key] = ((d) => (v) => v.toFixed(d))(spec[key]);
      }
      if (spec.values) {
        const { values } = spec;
        spec.value = (i, j) => values[j][i];
      }
      globalThis[kind](box, spec);
    },
    { kind, spec, width },
  );
}

// Moves the pointer to a point in the picture's drawing coordinates.
async function hover(page, x, y) {
  const box = await page.locator('#chart-under-test svg').boundingBox();
  const viewWidth = await page.locator('#chart-under-test svg').evaluate((svg) => svg.viewBox.baseVal.width);
  const factor = box.width / viewWidth;
  await page.mouse.move(box.x + x * factor, box.y + y * factor);
}

const TWO_SERIES = {
  xLabel: 'Chamber pressure (psi)',
  yLabel: 'Specific impulse (s)',
  series: [
    { name: 'Shifting', color: 'rgb(42, 120, 214)', points: [[500, 240], [1000, 250], [1500, 255]] },
    { name: 'Frozen', color: 'rgb(235, 104, 52)', points: [[500, 230], [1000, 238], [2000, 244]], marks: true },
  ],
};

test('two series get a legend in series order; one series or nothing to draw gets none', async (t) => {
  const { page } = await openPage(t, { answer: STARTED });
  await draw(page, 'lineChart', TWO_SERIES);
  const drawn = await page.evaluate(() => {
    const box = document.getElementById('chart-under-test');
    return {
      order: [...box.children].map((child) => child.className),
      entries: [...box.querySelectorAll('.legend > span')].map((entry) => ({
        name: entry.textContent,
        color: entry.querySelector('.swatch').style.backgroundColor,
        round: entry.querySelector('.swatch').classList.contains('round'),
      })),
      name: box.querySelector('svg').getAttribute('aria-label'),
      viewBox: box.querySelector('svg').getAttribute('viewBox'),
      tipHidden: box.querySelector('.chart-wrap > .tip').hidden,
      lines: box.querySelectorAll('svg path').length,
      dots: box.querySelectorAll('svg circle.dot:not([visibility="hidden"])').length,
    };
  });
  assert.deepEqual(drawn, {
    order: ['legend', 'chart-wrap'],
    entries: [
      { name: 'Shifting', color: 'rgb(42, 120, 214)', round: false },
      { name: 'Frozen', color: 'rgb(235, 104, 52)', round: true },
    ],
    name: 'Specific impulse (s) versus Chamber pressure (psi)',
    viewBox: '0 0 800 360',
    tipHidden: true,
    lines: 1,
    dots: 3,
  });

  await draw(page, 'lineChart', { series: [TWO_SERIES.series[0]], height: 260 }, 300);
  const single = await page.evaluate(() => ({
    legends: document.querySelectorAll('#chart-under-test .legend').length,
    viewBox: document.querySelector('#chart-under-test svg').getAttribute('viewBox'),
  }));
  assert.deepEqual(single, { legends: 0, viewBox: '0 0 480 260' });

  await draw(page, 'lineChart', {
    series: [
      { name: 'A', color: 'red', points: [[1, null], [2, null]] },
      { name: 'B', color: 'blue', points: [[1, NaN]] },
    ],
  });
  assert.equal(await page.evaluate(() => document.getElementById('chart-under-test').childNodes.length), 0);
});

test('a logarithmic axis leaves out y = 0 and x <= 0 as gaps; a linear axis draws them', async (t) => {
  const { page } = await openPage(t, { answer: STARTED });
  const points = [[1, 2], [10, 0], [100, 8], [1000, 30]];
  const read = () =>
    page.evaluate(() => ({
      path: document.querySelector('#chart-under-test svg path').getAttribute('d'),
      ticks: [...document.querySelectorAll('#chart-under-test svg text.tick')].map((tick) => tick.textContent),
    }));

  await draw(page, 'lineChart', { logX: true, logY: true, series: [{ name: 'r', color: 'red', points }] });
  const log = await read();
  assert.equal(log.path.match(/[ML]/g).join(''), 'MML', log.path);
  assert.ok(!log.ticks.includes('0'), `no tick at 0: ${log.ticks}`);
  assert.deepEqual(log.ticks.slice(-4), ['1', '10', '100', '1000'], 'decade ticks along x');

  const nonPositiveX = [[0, 1], [-1, 2], [1, 3], [2, 4]];
  await draw(page, 'lineChart', { logX: true, series: [{ name: 'r', color: 'red', points: nonPositiveX }] });
  assert.equal((await read()).path.match(/[ML]/g).join(''), 'ML');

  await draw(page, 'lineChart', { series: [{ name: 'r', color: 'red', points }] });
  assert.equal((await read()).path.match(/[ML]/g).join(''), 'MLLL');
});

test('the tooltip has a row per series with a point at the hovered x, and hides off the plot', async (t) => {
  const { page } = await openPage(t, { answer: STARTED });
  await draw(page, 'lineChart', { ...TWO_SERIES, fmtY: 1 });
  const plotWidth = 800 - 88;
  const xOf = (x) => 64 + ((x - 500) / 1500) * plotWidth;
  const tip = () =>
    page.evaluate(() => {
      const box = document.getElementById('chart-under-test');
      const tipBlock = box.querySelector('.tip');
      return {
        hidden: tipBlock.hidden,
        head: tipBlock.querySelector('.tip-head')?.textContent,
        rows: [...tipBlock.children].slice(1).map((row) => [row.textContent, row.querySelector('b')?.textContent]),
        dots: [...box.querySelectorAll('svg circle.dot[r="4.5"], svg circle.dot[r="7"]')].map(
          (dot) => dot.getAttribute('visibility'),
        ),
        cross: box.querySelector('svg line.cross').getAttribute('visibility'),
      };
    });

  await hover(page, xOf(1000) + 3, 100);
  assert.deepEqual(await tip(), {
    hidden: false,
    head: 'Chamber pressure (psi): 1000',
    rows: [
      ['Shifting  250.0', '250.0'],
      ['Frozen  238.0', '238.0'],
    ],
    dots: ['visible', 'visible'],
    cross: 'visible',
  });

  await hover(page, xOf(2000) - 2, 100);
  const far = await tip();
  assert.deepEqual(
    [far.head, far.rows, far.dots],
    ['Chamber pressure (psi): 2000', [['Frozen  244.0', '244.0']], ['hidden', 'visible']],
  );
  // Beyond 65 % of the picture the tooltip sits left of the crosshair.
  const placed = await page.evaluate(() => {
    const tipBlock = document.querySelector('#chart-under-test .tip');
    return tipBlock.offsetLeft + tipBlock.offsetWidth;
  });
  assert.ok(Math.abs(placed - (xOf(2000) - 12)) <= 1, `right edge ${placed}`);

  await hover(page, 30, 100);
  assert.deepEqual([(await tip()).hidden, (await tip()).cross], [true, 'hidden']);
});

test('the band, marker and peak follow the data range; a marker outside it is left out', async (t) => {
  const { page } = await openPage(t, { answer: STARTED });
  const points = [[1, 200], [10, 220], [20, 230], [30, 226]];
  await draw(page, 'lineChart', {
    series: [{ name: 'Vacuum', color: 'red', points }],
    band: { from: -5, label: 'flow separates at sea level' },
    marker: { x: 40, label: 'optimum' },
    peak: { x: 20, y: 230, label: 'peak' },
  });
  const drawn = await page.evaluate(() => {
    const svg = document.querySelector('#chart-under-test svg');
    const band = svg.querySelector('rect.band');
    return {
      band: [Number(band.getAttribute('x')), Number(band.getAttribute('width'))],
      bandLabel: svg.querySelector('.band-label').textContent,
      markers: svg.querySelectorAll('line.marker').length,
      labels: [...svg.querySelectorAll('text.tick')].map((label) => label.textContent),
      peak: [svg.querySelector('circle.peak').getAttribute('r'), svg.querySelector('.peak-label').textContent],
    };
  });
  assert.deepEqual(drawn.band, [64, 800 - 88]);
  assert.equal(drawn.bandLabel, 'flow separates at sea level');
  assert.equal(drawn.markers, 0);
  assert.ok(!drawn.labels.includes('optimum'));
  assert.deepEqual(drawn.peak, ['6', 'peak']);

  // One point: it sits at the plot's left edge and the y axis still gets ticks around it.
  await draw(page, 'lineChart', { series: [{ name: 'one', color: 'red', points: [[5, 0]], marks: true }] });
  const single = await page.evaluate(() => {
    const svg = document.querySelector('#chart-under-test svg');
    return {
      cx: Number(svg.querySelector('circle.dot').getAttribute('cx')),
      ticks: [...svg.querySelectorAll('text.tick')].map((tick) => tick.textContent),
    };
  });
  assert.equal(single.cx, 64);
  assert.ok(single.ticks.includes('-1') && single.ticks.includes('1'), `ticks ${single.ticks}`);
});

test('the y axis always reaches past the largest value', async (t) => {
  const { page } = await openPage(t, { answer: STARTED });
  // Ticks for [-0.92, 12.42] step by 5 and stop at 10; the axis must still hold 11.5.
  await draw(page, 'lineChart', { series: [{ name: 'y', color: 'red', points: [[0, 0], [1, 11.5]], marks: true }] });
  const drawn = await page.evaluate(() => {
    const svg = document.querySelector('#chart-under-test svg');
    return {
      top: Math.min(...[...svg.querySelectorAll('circle.dot[r="5"]')].map((dot) => Number(dot.getAttribute('cy')))),
      ticks: [...svg.querySelectorAll('text.tick[text-anchor="end"]')].map((tick) => tick.textContent),
    };
  });
  assert.deepEqual(drawn.ticks, ['-5', '0', '5', '10', '15']);
  assert.ok(drawn.top >= 14, `top point at ${drawn.top}`);
});

test('heatMap colours the lowest value rgb(68,1,84), the highest rgb(253,231,37), equal ones the middle', async (t) => {
  const { page } = await openPage(t, { answer: STARTED });
  const cells = () =>
    page.evaluate(() =>
      [...document.querySelectorAll('#chart-under-test svg rect')].map((rect) => ({
        fill: rect.getAttribute('fill'),
        grid: rect.classList.contains('grid'),
      })),
    );

  // Rows bottom to top: values[j][i].
  await draw(page, 'heatMap', {
    xs: [60, 65, 70],
    ys: [10, 15],
    values: [
      [240, 245, null],
      [250, 248, 230],
    ],
    xLabel: 'AP (%)',
    yLabel: 'Aluminum (%)',
    valueLabel: 'Specific impulse (s)',
    fmtV: 1,
    best: [0, 1],
    marker: { x: 65, y: 10 },
  });
  const drawn = await cells();
  const grid = drawn.slice(0, 6);
  // Cells go column by column, bottom row first.
  assert.deepEqual(
    grid.map((cell) => cell.fill),
    ['rgb(33,145,140)', 'rgb(253,231,37)', 'rgb(94,201,98)', 'rgb(189,219,61)', 'none', 'rgb(68,1,84)'],
  );
  assert.deepEqual(grid.map((cell) => cell.grid), [false, false, false, false, true, false]);
  const bar = drawn.slice(-40);
  assert.deepEqual([bar[0].fill, bar[39].fill], ['rgb(253,231,37)', 'rgb(68,1,84)']);

  const parts = await page.evaluate(() => {
    const svg = document.querySelector('#chart-under-test svg');
    return {
      name: svg.getAttribute('aria-label'),
      outlines: [...svg.querySelectorAll('rect[stroke]')].map((rect) => rect.getAttribute('stroke')),
      rings: svg.querySelectorAll('circle').length,
      barLabels: [...svg.querySelectorAll('text.tick')].slice(-2).map((label) => label.textContent),
    };
  });
  assert.deepEqual(parts, {
    name: 'Specific impulse (s) over AP (%) and Aluminum (%)',
    outlines: ['#fff', '#000'],
    rings: 2,
    barLabels: ['250.0', '230.0'],
  });

  // The tooltip names the cell and its value, or says there is none.
  const plotWidth = 800 - 156;
  const plotHeight = Math.min(420, Math.max(220, 0.6 * plotWidth));
  await hover(page, 64 + (2.5 * plotWidth) / 3, 14 + (1.5 * plotHeight) / 2);
  const tipText = () =>
    page.evaluate(() => [...document.querySelector('#chart-under-test .tip').children].map((row) => row.textContent));
  assert.deepEqual(await tipText(), ['AP (%): 70 · Aluminum (%): 10', 'Specific impulse (s)  no solution']);
  await hover(page, 64 + (0.5 * plotWidth) / 3, 14 + (0.5 * plotHeight) / 2);
  assert.deepEqual(await tipText(), ['AP (%): 60 · Aluminum (%): 15', 'Specific impulse (s)  250.0']);

  await draw(page, 'heatMap', { xs: [1, 2], ys: [1, 2], values: [[7, 7], [7, null]], marker: { x: 9, y: 1 } });
  const equal = (await cells()).slice(0, 4);
  assert.deepEqual(equal.map((cell) => cell.fill), ['rgb(33,145,140)', 'rgb(33,145,140)', 'rgb(33,145,140)', 'none']);
  const rings = await page.locator('#chart-under-test svg circle').count();
  assert.equal(rings, 0, 'a marker outside the grid draws no ring');

  await draw(page, 'heatMap', { xs: [1, 2], ys: [1], values: [[null, NaN]] });
  assert.equal(await page.evaluate(() => document.getElementById('chart-under-test').childNodes.length), 0);
});

test('outside text in a chart is shown as text, never read as markup', async (t) => {
  const { page } = await openPage(t, { answer: STARTED });
  const markup = '<img src="x" onerror="window.__injected = true">';
  await draw(page, 'lineChart', {
    xLabel: markup,
    yLabel: markup,
    series: [
      { name: markup, color: 'red', points: [[1, 1, markup], [2, 2]] },
      { name: 'B', color: 'blue', points: [[1, 2]] },
    ],
    marker: { x: 1.5, label: markup },
  });
  await hover(page, 64, 100);
  const shown = await page.evaluate(() => {
    const box = document.getElementById('chart-under-test');
    return {
      images: box.querySelectorAll('img').length + box.querySelectorAll('svg image').length,
      legend: box.querySelector('.legend > span').textContent,
      row: box.querySelector('.tip').children[1].textContent,
      injected: window.__injected === true,
    };
  });
  assert.deepEqual(shown, { images: 0, legend: markup, row: `${markup}  1`, injected: false });
});
