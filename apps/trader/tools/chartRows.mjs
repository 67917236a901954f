// A build-time change to the chart library: every update of a series' newest
// bar made each of its views rebuild one drawing item per bar of the whole
// series (20,000 objects a tick on a long chart, and as much again per
// indicator series when a bar closes), though only the last one changed.
// Here a view keeps the items of rows that are still the same row objects at
// the same index; the library replaces a row object whenever its values
// change and only renumbers one in place, which the index check catches.
// Option changes still restyle every item (the library does that apart).
// Checking every row still walked all 20,000 rows of every series at each bar
// close (a new bar hands each series its rows again): the library's data
// layer now notes on a series where it changed its rows in place (the newest
// row, rows taken away, a row of the history, rows renumbered from a time
// index on), and a view that rebuilds from the same row list checks only
// from there on.
// Each update also made the series' row list map all its rows to their
// indices (about 0.2 ms for 20,000 rows in Chromium), a list only read with
// the time scale's whitespace option: it is made when first read after a
// change of rows instead.
// The sites are found by their exact text in the pinned version; on any
// other version the build stops instead of shipping an unpatched or
// mispatched library.

import { patchCanvasTarget, patchRepaint, replaceEach } from './chartRepaint.mjs'

const LIBRARY = /[\\/]lightweight-charts[\\/]dist[\\/]lightweight-charts\.(production|development)\.mjs$/
const CANVAS_TARGET = /[\\/]fancy-canvas[\\/]canvas-rendering-target\.mjs$/

/** Per build: the rebuild expression's start and the item/row fields of that build. */
const BUILDS = {
  production: { site: /this\.kg=this\.ae\.Ua\(\)\.Bh\(\)\.map\(/g, items: 'this.kg', series: 'this.ae', time: 'wt', index: '$n' },
  development: {
    site: /this\._internal__items = this\._internal__series\._internal_conflatedBars\(\)\._internal_rows\(\)\s*\.map\(/g,
    items: 'this._internal__items',
    series: 'this._internal__series',
    time: '_internal_time',
    index: '_internal_index',
  },
}

const SITES = 3
const HELPER = '__keepBarItems'

/**
 * The row list's index list, per build: made at each change of rows, and made
 * when read instead; and where the data layer changes rows in place.
 */
const ROW_CHANGES = {
  'index list': {
    production: {
      from: 'this.xh=t,this.Ph=t.map((t=>t.$n))}Lh(){return this.Ph}',
      to: 'this.xh=t,this.Ph=null}Lh(){return this.Ph??=this.xh.map((t=>t.$n))}',
    },
    development: {
      from: `        this._private__items = plotRows;
        this._private__indices = plotRows.map((plotRow) => plotRow._internal_index);
    }
    // TimePointIndex values for fulfilled data points
    _internal_indices() {
        return this._private__indices;
    }`,
      to: `        this._private__items = plotRows;
        this._private__indices = null;
    }
    // TimePointIndex values for fulfilled data points
    _internal_indices() {
        return this._private__indices ??= this._private__items.map((plotRow) => plotRow._internal_index);
    }`,
    },
  },
  // The data layer's changes of a series' rows in place, each noted on the series.
  'renumbered rows': {
    production: {
      from: 'function ps(t,i){t.$n=i,t.ng.forEach((t=>{t.$n=i}))}',
      to: 'function ps(t,i){t.$n=i,t.ng.forEach(((t,n)=>{t.$n!==i&&__indexChanged(n,i),t.$n=i}))}',
    },
    development: {
      from: `    pointData._internal_mapping.forEach((seriesRow) => {
        seriesRow._internal_index = index;
    });`,
      to: `    pointData._internal_mapping.forEach((seriesRow, series) => {
        if (seriesRow._internal_index !== index) {
            __indexChanged(series, index);
        }
        seriesRow._internal_index = index;
    });`,
    },
  },
  'newest row': {
    production: {
      from: 'mg(t,i){let n=this.hg.get(t);void 0===n&&(n=[],this.hg.set(t,n));',
      to: 'mg(t,i){let n=this.hg.get(t);void 0===n&&(n=[],this.hg.set(t,n)),__rowsChanged(t,n,n.length-1);',
    },
    development: {
      from: `        let seriesData = this._private__seriesRowsBySeries.get(series);
        if (seriesData === undefined) {
            seriesData = [];
            this._private__seriesRowsBySeries.set(series, seriesData);
        }`,
      to: `        let seriesData = this._private__seriesRowsBySeries.get(series);
        if (seriesData === undefined) {
            seriesData = [];
            this._private__seriesRowsBySeries.set(series, seriesData);
        }
        __rowsChanged(series, seriesData, seriesData.length - 1);`,
    },
  },
  'history row': {
    production: {
      from: 'vg(t,i,n){const s=this.hg.get(t);if(void 0===s)return;',
      to: 'vg(t,i,n){const s=this.hg.get(t);if(void 0===s)return;__indexChanged(t,n);',
    },
    development: {
      from: `    _private__updateHistoricalSeriesRow(series, plotRow, pointDataIndex) {
        const seriesData = this._private__seriesRowsBySeries.get(series);
        if (seriesData === undefined) {
            return;
        }`,
      to: `    _private__updateHistoricalSeriesRow(series, plotRow, pointDataIndex) {
        const seriesData = this._private__seriesRowsBySeries.get(series);
        if (seriesData === undefined) {
            return;
        }
        __indexChanged(series, pointDataIndex);`,
    },
  },
  'rows taken away': {
    production: {
      from: 'const s=n.splice(-i).reverse();',
      to: 'const s=n.splice(-i).reverse();__rowsChanged(t,n,n.length);',
    },
    development: {
      from: '        const poppedData = seriesData.splice(-count).reverse();',
      to: '        const poppedData = seriesData.splice(-count).reverse();\n        __rowsChanged(series, seriesData, seriesData.length);',
    },
  },
}

/** Notes on `series` that its row list `rows` may have changed in place from `position` on. */
export function rowsChanged(series, rows, position) {
  series.__rows = rows
  const at = Math.max(0, position)
  if (!(series.__rowsFrom <= at)) series.__rowsFrom = at
}

/** Notes on `series` that its rows from time index `index` on may have changed in place. */
export function indexChanged(series, index) {
  if (!(series.__indexFrom <= index)) series.__indexFrom = index
}

/**
 * The items for `rows`: an item of the last rebuild is kept where its row is
 * the same object at the same place and still has the index the item was made
 * for; every other one is made anew. `view.__barRows` holds the rows of the
 * last rebuild. Both lists are updated in place: two new arrays of every bar
 * per series and update cost more than the rebuild saved. Only the view reads
 * its items, and it makes its drawing data from them right after.
 * Where `rows` is the list of the last rebuild and the series' own row list
 * (not one conflated from it), only rows from the first change noted on
 * `series` since then are checked: the rows past the kept ones, from the
 * position noted, and from the first row at or past the time index noted.
 * The notes are the view's: a series has one view that rebuilds from rows.
 */
export function keepBarItems(items, view, series, rows, make, time, index) {
  const kept = view.__barRows
  let from = 0
  if (kept !== undefined && view.__barSource === rows && series.__rows === rows) {
    from = Math.min(kept.length, items.length, series.__rowsFrom ?? Infinity)
    const at = series.__indexFrom
    if (at !== undefined) {
      // The first row at or past time index `at` (rows are in time order).
      let lo = 0
      let hi = from
      while (lo < hi) {
        const mid = (lo + hi) >> 1
        if (rows[mid][index] < at) lo = mid + 1
        else hi = mid
      }
      from = lo
    }
  }
  view.__barSource = rows
  series.__rowsFrom = undefined
  series.__indexFrom = undefined
  if (kept === undefined) {
    view.__barRows = rows.slice()
    return rows.map((row, i) => make(row, i))
  }
  for (let i = from; i < rows.length; i++) {
    const row = rows[i]
    if (i >= items.length || kept[i] !== row || items[i][time] !== row[index]) {
      items[i] = make(row, i)
      kept[i] = row
    }
  }
  items.length = rows.length
  kept.length = rows.length
  return items
}

const helper = (time, index) =>
  `\nconst ${HELPER} = (items, view, series, rows, make) => (${keepBarItems.toString()})(items, view, series, rows, make, ${JSON.stringify(time)}, ${JSON.stringify(index)});` +
  `\nconst __rowsChanged = ${rowsChanged.toString()};\nconst __indexChanged = ${indexChanged.toString()};\n`

/** The library's code with its per-bar item rebuilds keeping unchanged items and its index list made when read; throws where the code is not the expected one. */
export function patchChartLibrary(code, build) {
  const b = BUILDS[build]
  const sites = code.match(b.site)?.length ?? 0
  if (sites !== SITES) {
    throw new Error(`chart library: expected ${SITES} bar item rebuilds in the ${build} build, found ${sites}; check tools/chartRows.mjs against this version`)
  }
  const rows = (site) => site.slice(site.indexOf('=') + 1, site.lastIndexOf('.map(')).trim()
  const kept = code.replace(b.site, (site) => `${b.items}=${HELPER}(${b.items},this,${b.series},${rows(site)},`)
  return replaceEach(kept, ROW_CHANGES, build, 'tools/chartRows.mjs') + helper(b.time, b.index)
}

/** Vite plugin applying `patchChartLibrary` and the repaint changes of chartRepaint.mjs to whichever build of the library a page imports, and the context keeping to its canvas helper. */
export function chartRows() {
  return {
    name: 'chart-rows',
    enforce: 'pre',
    transform(code, id) {
      const file = id.split('?')[0]
      if (CANVAS_TARGET.test(file)) return { code: patchCanvasTarget(code), map: null }
      const m = LIBRARY.exec(file)
      return m ? { code: patchRepaint(patchChartLibrary(code, m[1]), m[1]), map: null } : null
    },
  }
}
