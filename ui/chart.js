'use strict';
// Charts: a line chart (one y axis, lines or point markers, optional logarithmic axes, a legend and a
// crosshair tooltip) and a heat map (one coloured cell per grid point with a colour bar), both drawn as
// SVG into a container the caller names. Self-contained: it needs nothing from the application script.
// Colours, line styles and fonts come from the style sheet's chart classes; series colours from the
// caller. Every outside text (titles, series names, labels) goes in as text, never as markup.
//
//   lineChart(container, {series: [{name, color, points: [[x, y, label?], …], marks}], xLabel, yLabel,
//                         fmtX, fmtY, logX, logY, marker: {x, label}, height, peak: {x, y, label},
//                         band: {from, to, label}})
//   heatMap(container, {xs, ys, value: (i, j) => number | null, xLabel, yLabel, valueLabel,
//                       fmtX, fmtY, fmtV, best: [i, j], marker: {x, y}, height})

(() => {
  const SVG = 'http://www.w3.org/2000/svg';

  // Drawing margins in px.
  const LEFT = 64;
  const TOP = 14;
  const LINE_RIGHT = 24;
  const MAP_RIGHT = 92;
  const BOTTOM = 44;

  // Viridis, from dark violet at the low end to yellow at the high end.
  const VIRIDIS = [
    [68, 1, 84],
    [59, 82, 139],
    [33, 145, 140],
    [94, 201, 98],
    [253, 231, 37],
  ];

  // ---- Pure helpers ---------------------------------------------------------------------------

  // Two decimals at most, without trailing zeros.
  function defaultFormat(value) {
    return String(Number(value.toFixed(2)));
  }

  // Ticks at 1, 2, 2.5 or 5 times a power of ten, about n intervals over [lo, hi]. The first tick is at
  // or below lo; the last may lie up to half a step beyond hi.
  function niceTicks(lo, hi, n) {
    if (hi === lo) {
      lo -= 1;
      hi += 1;
    }
    const raw = (hi - lo) / n;
    const magnitude = 10 ** Math.floor(Math.log10(raw));
    const step = [1, 2, 2.5, 5, 10].map((m) => m * magnitude).find((s) => s >= raw);
    const first = Math.floor(lo / step) * step;
    const ticks = [];
    for (let k = 0; ; k++) {
      const tick = first + k * step;
      if (tick > hi + 0.5001 * step) break;
      ticks.push(Math.abs(tick) < step * 1e-9 ? 0 : tick);
    }
    return ticks;
  }

  // Ticks of a logarithmic axis whose range [lo, hi] is in decades (log10 units), as plain values:
  // 1, 2 and 5 of each decade, finer when that gives fewer than three, whole decades when more than nine.
  function logTicks(lo, hi) {
    const within = (multipliers) => {
      const ticks = [];
      for (let k = Math.floor(lo) - 1; k <= Math.ceil(hi); k++) {
        for (const m of multipliers) {
          const position = Math.log10(m) + k;
          if (position >= lo - 1e-9 && position <= hi + 1e-9) ticks.push(m * 10 ** k);
        }
      }
      return ticks;
    };
    const ticks = within([1, 2, 5]);
    if (ticks.length < 3) return within([1, 1.5, 2, 3, 4, 5, 6, 8]);
    if (ticks.length > 9) return within([1]);
    return ticks;
  }

  // The colour of t from 0 to 1 on the scale, as "rgb(r,g,b)".
  function scaleColor(t) {
    const f = 4 * Math.min(1, Math.max(0, t));
    const k = Math.min(3, Math.floor(f));
    const u = f - k;
    const channels = [0, 1, 2].map((c) => Math.round(VIRIDIS[k][c] + (VIRIDIS[k + 1][c] - VIRIDIS[k][c]) * u));
    return `rgb(${channels.join(',')})`;
  }

  // The colour of v within lo..hi; a range of one value takes the middle of the scale.
  function valueColor(v, lo, hi) {
    return scaleColor(hi === lo ? 0.5 : (v - lo) / (hi - lo));
  }

  // The axis coordinate of a value, or NaN when the value cannot stand on that axis.
  function axisValue(value, log) {
    if (typeof value !== 'number' || !Number.isFinite(value)) return NaN;
    if (!log) return value;
    return value > 0 ? Math.log10(value) : NaN;
  }

  // An axis of the line chart from the data's smallest and largest coordinate: its range and ticks.
  function lineXAxis(lo, hi, log) {
    if (log) {
      const widen = hi > lo ? 0.06 * (hi - lo) : 0.1;
      return { min: lo - widen, max: hi + widen, ticks: logTicks(lo - widen, hi + widen) };
    }
    const ticks = niceTicks(lo, hi, 8).filter((t) => t >= lo - 1e-9 && t <= hi + 1e-9);
    return { min: lo, max: hi, ticks };
  }

  function lineYAxis(lo, hi, log) {
    if (log) {
      const widen = hi > lo ? 0.12 * (hi - lo) : 0.1;
      return { min: lo - widen, max: hi + widen, ticks: logTicks(lo - widen, hi + widen) };
    }
    let pad = 0.08 * (hi - lo);
    if (pad === 0) pad = Math.abs(hi) * 0.02;
    if (pad === 0) pad = 1;
    const ticks = niceTicks(lo - pad, hi + pad, 5);
    // The last tick may fall short of the largest value; the axis always reaches past the data.
    const step = ticks.length > 1 ? ticks[1] - ticks[0] : 1;
    while (ticks[ticks.length - 1] < hi) ticks.push(ticks[ticks.length - 1] + step);
    return { min: ticks[0], max: ticks[ticks.length - 1], ticks };
  }

  // ---- Building blocks ------------------------------------------------------------------------

  function svgNode(tag, attributes) {
    const node = document.createElementNS(SVG, tag);
    for (const [key, value] of Object.entries(attributes ?? {})) {
      if (value !== undefined && value !== null) node.setAttribute(key, String(value));
    }
    return node;
  }

  function svgText(attributes, text) {
    const node = svgNode('text', attributes);
    node.textContent = String(text ?? '');
    return node;
  }

  function htmlNode(tag, className, ...children) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    for (const child of children) node.append(child);
    return node;
  }

  function swatch(color, round) {
    const node = htmlNode('span', round ? 'swatch round' : 'swatch');
    node.style.background = color ?? '';
    return node;
  }

  function show(node, visible) {
    node.setAttribute('visibility', visible ? 'visible' : 'hidden');
  }

  // W: the container's width now, 800 before it has one, never below 480.
  function drawingWidth(container) {
    const width = container.clientWidth;
    return Math.max(480, width > 0 ? width : 800);
  }

  function picture(width, height, name) {
    return svgNode('svg', {
      viewBox: `0 0 ${width} ${height}`,
      width: '100%',
      role: 'img',
      'aria-label': name,
      preserveAspectRatio: 'xMidYMid meet',
    });
  }

  // The axis titles: x centred under the plot, y rotated along its left side.
  function axisTitles(svg, xLabel, yLabel, plotWidth, plotHeight, height) {
    svg.append(
      svgText({ class: 'axis-label', x: LEFT + plotWidth / 2, y: height - 6, 'text-anchor': 'middle' }, xLabel),
    );
    const middle = TOP + plotHeight / 2;
    svg.append(
      svgText(
        { class: 'axis-label', x: 14, y: middle, 'text-anchor': 'middle', transform: `rotate(-90 14 ${middle})` },
        yLabel,
      ),
    );
  }

  // The pointer's position in drawing coordinates; the picture keeps its aspect, so one scale serves.
  function pointerAt(svg, event, width) {
    const box = svg.getBoundingClientRect();
    const scale = box.width > 0 ? width / box.width : 1;
    return { x: (event.clientX - box.left) * scale, y: (event.clientY - box.top) * scale, scale, box };
  }

  // The tooltip's top: 20 px above the pointer, never above the picture.
  function tipTop(pointerY) {
    return Math.max(0, pointerY - 20);
  }

  // ---- Line chart -----------------------------------------------------------------------------

  function lineChart(container, spec) {
    container.replaceChildren();
    const logX = Boolean(spec.logX);
    const logY = Boolean(spec.logY);
    const fmtX = spec.fmtX ?? defaultFormat;
    const fmtY = spec.fmtY ?? defaultFormat;
    const xLabel = spec.xLabel ?? '';
    const yLabel = spec.yLabel ?? '';

    // Each point with its axis coordinates; valid points alone are drawn, set the ranges and are hovered.
    const series = (spec.series ?? []).map((s) => ({
      ...s,
      points: (s.points ?? []).map(([x, y, label]) => {
        const ax = axisValue(x, logX);
        const ay = y === null || y === undefined ? NaN : axisValue(y, logY);
        return { x, y, label, ax, ay, valid: Number.isFinite(ax) && Number.isFinite(ay) };
      }),
    }));
    const valid = series.flatMap((s) => s.points.filter((p) => p.valid));
    if (valid.length === 0) return;

    const width = drawingWidth(container);
    const height = spec.height ?? 360;
    const plotWidth = width - LEFT - LINE_RIGHT;
    const plotHeight = height - TOP - BOTTOM;
    const xs = valid.map((p) => p.ax);
    const ys = valid.map((p) => p.ay);
    const xAxis = lineXAxis(Math.min(...xs), Math.max(...xs), logX);
    const yAxis = lineYAxis(Math.min(...ys), Math.max(...ys), logY);
    const xSpan = xAxis.max - xAxis.min || 1;
    const ySpan = yAxis.max - yAxis.min || 1;
    const sx = (ax) => LEFT + ((ax - xAxis.min) / xSpan) * plotWidth;
    const sy = (ay) => TOP + (1 - (ay - yAxis.min) / ySpan) * plotHeight;
    const right = LEFT + plotWidth;
    const bottom = TOP + plotHeight;

    const svg = picture(width, height, `${yLabel} versus ${xLabel}`);

    for (const tick of yAxis.ticks) {
      const y = sy(axisValue(tick, logY));
      svg.append(svgNode('line', { class: 'grid', x1: LEFT, x2: right, y1: y, y2: y }));
      svg.append(svgText({ class: 'tick', x: LEFT - 8, y: y + 4, 'text-anchor': 'end' }, fmtY(tick)));
    }
    for (const tick of xAxis.ticks) {
      const x = sx(axisValue(tick, logX));
      if (logX) svg.append(svgNode('line', { class: 'grid', x1: x, x2: x, y1: TOP, y2: bottom }));
      svg.append(svgText({ class: 'tick', x, y: bottom + 18, 'text-anchor': 'middle' }, fmtX(tick)));
    }
    svg.append(svgNode('line', { class: 'axis', x1: LEFT, x2: right, y1: bottom, y2: bottom }));
    axisTitles(svg, xLabel, yLabel, plotWidth, plotHeight, height);

    const band = spec.band;
    if (band && typeof band.from === 'number' && Number.isFinite(band.from)) {
      const from = logX ? (band.from > 0 ? Math.log10(band.from) : -Infinity) : band.from;
      const to = axisValue(band.to, logX);
      const left = Math.max(LEFT, sx(Math.max(from, xAxis.min)));
      const end = Math.min(right, Number.isFinite(to) ? sx(to) : sx(xAxis.max));
      if (end - left > 0) {
        svg.append(svgNode('rect', { class: 'band', x: left, y: TOP, width: end - left, height: plotHeight }));
        if (band.label) {
          svg.append(svgText({ class: 'band-label', x: end - 6, y: bottom - 8, 'text-anchor': 'end' }, band.label));
        }
      }
    }

    const marker = spec.marker;
    const markerAt = marker ? axisValue(marker.x, logX) : NaN;
    if (Number.isFinite(markerAt) && markerAt >= xAxis.min - 1e-9 && markerAt <= xAxis.max + 1e-9) {
      const x = sx(markerAt);
      svg.append(svgNode('line', { class: 'marker', x1: x, x2: x, y1: TOP, y2: bottom }));
      if (marker.label) {
        const flip = x - LEFT > 0.7 * plotWidth;
        svg.append(
          svgText(
            { class: 'tick', x: flip ? x - 6 : x + 6, y: TOP + 12, 'text-anchor': flip ? 'end' : 'start' },
            marker.label,
          ),
        );
      }
    }

    for (const s of series) {
      if (s.marks) continue;
      // An invalid point lifts the pen, so the line has a gap there.
      let d = '';
      let pen = false;
      for (const p of s.points) {
        if (!p.valid) {
          pen = false;
          continue;
        }
        d += `${pen ? 'L' : 'M'}${sx(p.ax).toFixed(1)} ${sy(p.ay).toFixed(1)}`;
        pen = true;
      }
      if (d) {
        svg.append(
          svgNode('path', {
            d,
            fill: 'none',
            stroke: s.color,
            'stroke-width': 2,
            'stroke-linejoin': 'round',
            'stroke-linecap': 'round',
          }),
        );
      }
    }
    for (const s of series) {
      if (!s.marks) continue;
      for (const p of s.points) {
        if (p.valid) svg.append(svgNode('circle', { class: 'dot', cx: sx(p.ax), cy: sy(p.ay), r: 5, fill: s.color }));
      }
    }

    const peak = spec.peak;
    const peakX = peak ? axisValue(peak.x, logX) : NaN;
    const peakY = peak ? axisValue(peak.y, logY) : NaN;
    if (Number.isFinite(peakX) && Number.isFinite(peakY)) {
      const x = sx(peakX);
      const y = sy(peakY);
      svg.append(svgNode('circle', { class: 'peak', cx: x, cy: y, r: 6 }));
      if (peak.label) {
        let anchor = 'middle';
        if (x < LEFT + plotWidth / 4) anchor = 'start';
        else if (x > LEFT + (3 * plotWidth) / 4) anchor = 'end';
        const labelY = y - TOP < 26 ? y + 20 : y - 12;
        svg.append(svgText({ class: 'peak-label', x, y: labelY, 'text-anchor': anchor }, peak.label));
      }
    }

    const cross = svgNode('line', { class: 'cross', y1: TOP, y2: bottom, visibility: 'hidden' });
    svg.append(cross);
    const hoverDots = series.map((s) => {
      const dot = svgNode('circle', { class: 'dot', r: s.marks ? 7 : 4.5, fill: s.color, visibility: 'hidden' });
      svg.append(dot);
      return dot;
    });

    if (series.length >= 2) {
      const legend = htmlNode('div', 'legend');
      for (const s of series) legend.append(htmlNode('span', '', swatch(s.color, s.marks), String(s.name ?? '')));
      container.append(legend);
    }
    const tip = htmlNode('div', 'tip');
    tip.hidden = true;
    container.append(htmlNode('div', 'chart-wrap', svg, tip));

    // The distinct x coordinates, ascending, so a tie in distance goes to the smaller x.
    const hoverXs = [...new Set(valid.map((p) => p.ax))].sort((a, b) => a - b);
    const hide = () => {
      tip.hidden = true;
      show(cross, false);
      for (const dot of hoverDots) show(dot, false);
    };
    svg.addEventListener('pointerleave', hide);
    svg.addEventListener('pointermove', (event) => {
      const at = pointerAt(svg, event, width);
      if (at.x < LEFT - 4 || at.x > right + 4) {
        hide();
        return;
      }
      let nearest = hoverXs[0];
      for (const ax of hoverXs) {
        if (Math.abs(sx(ax) - at.x) < Math.abs(sx(nearest) - at.x)) nearest = ax;
      }
      const x = sx(nearest);
      cross.setAttribute('x1', x);
      cross.setAttribute('x2', x);
      show(cross, true);

      const rows = [];
      series.forEach((s, index) => {
        const point = s.points.find((p) => p.valid && p.ax === nearest);
        const dot = hoverDots[index];
        if (!point) {
          show(dot, false);
          return;
        }
        dot.setAttribute('cx', x);
        dot.setAttribute('cy', sy(point.ay));
        show(dot, true);
        const name = point.label ?? s.name ?? '';
        rows.push(htmlNode('div', '', swatch(s.color, s.marks), `${name}  `, htmlNode('b', '', fmtY(point.y))));
      });
      const headX = fmtX(valid.find((p) => p.ax === nearest).x);
      tip.replaceChildren(htmlNode('div', 'tip-head', `${xLabel}: ${headX}`), ...rows);
      tip.hidden = false;

      const crossX = x / at.scale;
      tip.style.left = x > 0.65 * width ? `${crossX - 12 - tip.offsetWidth}px` : `${crossX + 12}px`;
      tip.style.top = `${tipTop(at.y / at.scale)}px`;
    });
  }

  // ---- Heat map -------------------------------------------------------------------------------

  function heatMap(container, spec) {
    container.replaceChildren();
    const xs = spec.xs ?? [];
    const ys = spec.ys ?? [];
    const fmtX = spec.fmtX ?? defaultFormat;
    const fmtY = spec.fmtY ?? defaultFormat;
    const fmtV = spec.fmtV ?? defaultFormat;
    const xLabel = spec.xLabel ?? '';
    const yLabel = spec.yLabel ?? '';
    const valueLabel = spec.valueLabel ?? '';

    const values = xs.map((_, i) =>
      ys.map((_, j) => {
        const v = spec.value(i, j);
        return typeof v === 'number' && Number.isFinite(v) ? v : null;
      }),
    );
    const finite = values.flat().filter((v) => v !== null);
    if (finite.length === 0) return;
    const lo = Math.min(...finite);
    const hi = Math.max(...finite);

    const width = drawingWidth(container);
    const plotWidth = width - LEFT - MAP_RIGHT;
    const plotHeight = spec.height ?? Math.min(420, Math.max(220, 0.6 * plotWidth));
    const height = plotHeight + TOP + BOTTOM;
    const columns = xs.length;
    const rows = ys.length;
    const cellWidth = plotWidth / columns;
    const cellHeight = plotHeight / rows;
    const cellLeft = (i) => LEFT + i * cellWidth;
    const cellTop = (j) => TOP + (rows - 1 - j) * cellHeight;
    const right = LEFT + plotWidth;
    const bottom = TOP + plotHeight;

    const svg = picture(width, height, `${valueLabel} over ${xLabel} and ${yLabel}`);

    // Each cell a half pixel larger than its share, so neighbours overlap and no seam shows.
    for (let i = 0; i < columns; i++) {
      for (let j = 0; j < rows; j++) {
        const v = values[i][j];
        const cell = { x: cellLeft(i), y: cellTop(j), width: cellWidth + 0.5, height: cellHeight + 0.5 };
        svg.append(
          v === null
            ? svgNode('rect', { ...cell, class: 'grid', fill: 'none' })
            : svgNode('rect', { ...cell, fill: valueColor(v, lo, hi) }),
        );
      }
    }

    const xEvery = Math.max(1, Math.ceil(columns / 8));
    for (let i = 0; i < columns; i += xEvery) {
      const x = cellLeft(i) + cellWidth / 2;
      svg.append(svgText({ class: 'tick', x, y: bottom + 18, 'text-anchor': 'middle' }, fmtX(xs[i])));
    }
    const yEvery = Math.max(1, Math.ceil(rows / 8));
    for (let j = 0; j < rows; j += yEvery) {
      const y = cellTop(j) + cellHeight / 2 + 4;
      svg.append(svgText({ class: 'tick', x: LEFT - 8, y, 'text-anchor': 'end' }, fmtY(ys[j])));
    }
    axisTitles(svg, xLabel, yLabel, plotWidth, plotHeight, height);

    const best = spec.best;
    if (Array.isArray(best) && best[0] >= 0 && best[0] < columns && best[1] >= 0 && best[1] < rows) {
      const outline = {
        x: cellLeft(best[0]) + 1,
        y: cellTop(best[1]) + 1,
        width: Math.max(0, cellWidth - 2),
        height: Math.max(0, cellHeight - 2),
        fill: 'none',
      };
      svg.append(svgNode('rect', { ...outline, stroke: '#fff', 'stroke-width': 2.5 }));
      svg.append(svgNode('rect', { ...outline, stroke: '#000', 'stroke-width': 1, 'stroke-dasharray': '3 3' }));
    }

    const marker = spec.marker;
    if (marker && Number.isFinite(marker.x) && Number.isFinite(marker.y) && columns > 0 && rows > 0) {
      const xStep = columns > 1 ? xs[1] - xs[0] : 1;
      const yStep = rows > 1 ? ys[1] - ys[0] : 1;
      const x = LEFT + cellWidth / 2 + ((marker.x - xs[0]) / xStep) * cellWidth;
      const y = cellTop(0) + cellHeight / 2 - ((marker.y - ys[0]) / yStep) * cellHeight;
      if (x >= LEFT && x <= right && y >= TOP && y <= bottom) {
        svg.append(svgNode('circle', { cx: x, cy: y, r: 7, fill: 'none', stroke: '#fff', 'stroke-width': 3 }));
        svg.append(svgNode('circle', { cx: x, cy: y, r: 7, fill: 'none', stroke: '#000', 'stroke-width': 1.2 }));
      }
    }

    // The colour bar: high values at the top.
    const barX = right + 24;
    const bandHeight = plotHeight / 40;
    for (let k = 0; k < 40; k++) {
      const v = hi - ((hi - lo) * k) / 39;
      svg.append(
        svgNode('rect', {
          x: barX,
          y: TOP + k * bandHeight,
          width: 14,
          height: bandHeight + 0.5,
          fill: valueColor(v, lo, hi),
        }),
      );
    }
    svg.append(svgText({ class: 'tick', x: barX + 18, y: TOP + 9 }, fmtV(hi)));
    svg.append(svgText({ class: 'tick', x: barX + 18, y: bottom }, fmtV(lo)));

    const tip = htmlNode('div', 'tip');
    tip.hidden = true;
    container.append(htmlNode('div', 'chart-wrap', svg, tip));

    svg.addEventListener('pointerleave', () => {
      tip.hidden = true;
    });
    svg.addEventListener('pointermove', (event) => {
      const at = pointerAt(svg, event, width);
      const i = Math.floor((at.x - LEFT) / cellWidth);
      const j = rows - 1 - Math.floor((at.y - TOP) / cellHeight);
      if (at.x < LEFT || at.x >= right || at.y < TOP || at.y >= bottom || i >= columns || j < 0) {
        tip.hidden = true;
        return;
      }
      const v = values[i][j];
      tip.replaceChildren(
        htmlNode('div', 'tip-head', `${xLabel}: ${fmtX(xs[i])} · ${yLabel}: ${fmtY(ys[j])}`),
        htmlNode('div', '', `${valueLabel}  `, v === null ? 'no solution' : htmlNode('b', '', fmtV(v))),
      );
      tip.hidden = false;
      const left = cellLeft(i);
      const cellRight = left + cellWidth;
      tip.style.left =
        cellRight > 0.6 * width ? `${left / at.scale - 8 - tip.offsetWidth}px` : `${cellRight / at.scale + 8}px`;
      tip.style.top = `${tipTop(at.y / at.scale)}px`;
    });
  }

  globalThis.lineChart = lineChart;
  globalThis.heatMap = heatMap;
  // The pure parts, for the page's tests.
  globalThis.chartScale = { defaultFormat, niceTicks, logTicks, scaleColor, valueColor };
})();
