// Build-time changes to what the chart library does at each repaint, which
// on a chart with many panes is every pane and axis at every tick:
// - a histogram worked out the pixel columns of all its visible bars anew (one
//   object per bar), though they only change with the bars' places, the bar
//   spacing and the pixel ratio: the columns of the last repaint are kept
//   while each visible bar still has the same place and index;
// - a series' last-value labels were worked out (prices formatted, colours
//   parsed) also for a series that shows neither its last value nor a title,
//   whose labels then stay hidden anyway: such a series skips that work;
// - every pane renderer saved, reset and restored the canvas state around its
//   drawing even when it had nothing to draw (a hidden crosshair and its
//   markers, hidden price lines, lines drawn elsewhere): each such renderer
//   says when it is empty, by the same test its drawing starts with, and is
//   then passed over.
// - every repaint of every canvas asked the canvas for its 2D context with
//   options, which costs more than the rest of a small canvas's setup (the
//   browser reads the options each time, though a canvas has one context for
//   life): the context is asked for once per canvas and kept.
// What is drawn stays the same. The sites are found by their exact text in
// the pinned version; on any other version the build stops instead of
// shipping an unpatched library.

/** Histogram columns, per build: the exact text replaced, and the field names the helpers read. */
const COLUMNS = {
  production: {
    from:
      'ht(t){this.qt=t,this.MS=[]}et({context:t,horizontalPixelRatio:i,verticalPixelRatio:n}){if(null===this.qt||0===this.qt.ot.length||null===this.qt.lt)return;this.MS.length||this.gS(i);',
    to:
      'ht(t){this.qt=t}et({context:t,horizontalPixelRatio:i,verticalPixelRatio:n}){if(null===this.qt||0===this.qt.ot.length||null===this.qt.lt)return;__sameColumns(this.MS,this.qt,i)||(this.gS(i),__stampColumns(this.MS,this.qt,i));',
    fields: { items: 'ot', range: 'lt', spacing: 'ml', x: '_t', time: 'wt', center: 'ce', columnTime: 'wt' },
  },
  development: {
    from: `    _internal_setData(data) {
        this._private__data = data;
        this._private__precalculatedCache = [];
    }
    _internal__drawImpl({ context: ctx, horizontalPixelRatio, verticalPixelRatio }) {
        if (this._private__data === null || this._private__data._internal_items.length === 0 || this._private__data._internal_visibleRange === null) {
            return;
        }
        if (!this._private__precalculatedCache.length) {
            this._private__fillPrecalculatedCache(horizontalPixelRatio);
        }`,
    to: `    _internal_setData(data) {
        this._private__data = data;
    }
    _internal__drawImpl({ context: ctx, horizontalPixelRatio, verticalPixelRatio }) {
        if (this._private__data === null || this._private__data._internal_items.length === 0 || this._private__data._internal_visibleRange === null) {
            return;
        }
        if (!__sameColumns(this._private__precalculatedCache, this._private__data, horizontalPixelRatio)) {
            this._private__fillPrecalculatedCache(horizontalPixelRatio);
            __stampColumns(this._private__precalculatedCache, this._private__data, horizontalPixelRatio);
        }`,
    fields: {
      items: '_internal_items',
      range: '_internal_visibleRange',
      spacing: '_internal_barSpacing',
      x: '_internal_x',
      time: '_internal_time',
      center: '_internal_center',
      columnTime: '_internal_time',
    },
  },
}

/**
 * Whether `columns`, worked out for an earlier repaint, still fit `data`: the
 * same bar spacing and pixel ratio, and every visible bar at the same place
 * with the same index as when they were made. `f` names the library's fields.
 */
export function sameColumns(columns, data, ratio, f) {
  const range = data[f.range]
  if (!columns.length || range === null || columns.length !== range.to - range.from) return false
  if (columns.__spacing !== data[f.spacing] || columns.__ratio !== ratio) return false
  const items = data[f.items]
  for (let i = range.from; i < range.to; i++) {
    const column = columns[i - range.from]
    const item = items[i]
    if (column[f.center] !== item[f.x] * ratio || column[f.columnTime] !== item[f.time]) return false
  }
  return true
}

/** Marks freshly made columns with what they were made for besides the bars. */
export function stampColumns(columns, data, ratio, f) {
  columns.__spacing = data[f.spacing]
  columns.__ratio = ratio
}

/** Last-value labels of a series that shows neither its last value nor a title, per build. */
const HIDDEN_LABELS = {
  production: {
    from: 'const e=s.N(),r=e.lastValueVisible,h=""!==s.He(),a=0===e.seriesLastValueMode,l=s.Ae(!1);if(l.Le)return;',
    to: 'const e=s.N(),r=e.lastValueVisible,h=""!==s.He(),a=0===e.seriesLastValueMode;if(!r&&!h)return;const l=s.Ae(!1);if(l.Le)return;',
  },
  development: {
    from: `        const showPriceAndPercentage = seriesOptions.seriesLastValueMode === 0 /* PriceAxisLastValueMode.LastPriceAndPercentageValue */;
        const lastValueData = source._internal_lastValueData(false);`,
    to: `        const showPriceAndPercentage = seriesOptions.seriesLastValueMode === 0 /* PriceAxisLastValueMode.LastPriceAndPercentageValue */;
        if (!showSeriesLastValue && !showSymbolLabel) {
            return;
        }
        const lastValueData = source._internal_lastValueData(false);`,
  },
}

/** Pane renderers that skip their canvas state when they have nothing to draw, per build. */
const EMPTY_RENDERERS = {
  production: {
    from: 'class R{st(t,i,n){t.useBitmapCoordinateSpace((t=>this.et(t,i,n)))}}',
    to: 'class R{st(t,i,n){this.__empty?.()||t.useBitmapCoordinateSpace((t=>this.et(t,i,n)))}}',
  },
  development: {
    from: `class BitmapCoordinatesPaneRenderer {
    _internal_draw(target, isHovered, hitTestData) {
        target.useBitmapCoordinateSpace(`,
    to: `class BitmapCoordinatesPaneRenderer {
    _internal_draw(target, isHovered, hitTestData) {
        if (this.__empty?.()) {
            return;
        }
        target.useBitmapCoordinateSpace(`,
  },
}

// Each `__empty` is the test the renderer's own drawing returns early on.
const EMPTY_MARKERS = {
  production: {
    from: 'class D extends R{constructor(){super(...arguments),this.rt=null}ht(t){this.rt=t}et(',
    to: 'class D extends R{constructor(){super(...arguments),this.rt=null}ht(t){this.rt=t}__empty(){return null===this.rt||null===this.rt.lt}et(',
  },
  development: {
    from: `class PaneRendererMarks extends BitmapCoordinatesPaneRenderer {
    constructor() {`,
    to: `class PaneRendererMarks extends BitmapCoordinatesPaneRenderer {
    __empty() {
        return this._internal__data === null || this._internal__data._internal_visibleRange === null;
    }
    constructor() {`,
  },
}

const EMPTY_CROSSHAIR = {
  production: {
    from: 'class E extends R{constructor(t){super(),this.qt=t}et(',
    to: 'class E extends R{constructor(t){super(),this.qt=t}__empty(){return null===this.qt||!this.qt.Yt.It&&!this.qt.Kt.It}et(',
  },
  development: {
    from: `class CrosshairRenderer extends BitmapCoordinatesPaneRenderer {
    constructor(data) {`,
    to: `class CrosshairRenderer extends BitmapCoordinatesPaneRenderer {
    __empty() {
        return this._private__data === null || (!this._private__data._internal_vertLine._internal_visible && !this._private__data._internal_horzLine._internal_visible);
    }
    constructor(data) {`,
  },
}

const EMPTY_PRICE_LINE = {
  production: {
    from: 'class lt extends R{constructor(){super(...arguments),this.qt=null}ht(t){this.qt=t}',
    to: 'class lt extends R{constructor(){super(...arguments),this.qt=null}__empty(){return null===this.qt||!1===this.qt.It}ht(t){this.qt=t}',
  },
  development: {
    from: `class HorizontalLineRenderer extends BitmapCoordinatesPaneRenderer {
    constructor() {`,
    to: `class HorizontalLineRenderer extends BitmapCoordinatesPaneRenderer {
    __empty() {
        return this._private__data === null || this._private__data._internal_visible === false;
    }
    constructor() {`,
  },
}

// A line series drawn with neither its line nor point markers.
const EMPTY_LINE = {
  production: {
    from: 'class me extends R{constructor(){super(...arguments),this.rt=null}ht(t){this.rt=t}et(t){if(null===this.rt)return;const{ot:i,lt:n,Cb:s,yb:e,ct:r,Gt:h,Pb:l}=this.rt;if(null===n)return;',
    to: 'class me extends R{constructor(){super(...arguments),this.rt=null}ht(t){this.rt=t}__empty(){return null===this.rt||null===this.rt.lt||void 0===this.rt.yb&&!this.rt.Pb}et(t){if(null===this.rt)return;const{ot:i,lt:n,Cb:s,yb:e,ct:r,Gt:h,Pb:l}=this.rt;if(null===n)return;',
  },
  development: {
    from: `class PaneRendererLineBase extends BitmapCoordinatesPaneRenderer {
    constructor() {`,
    to: `class PaneRendererLineBase extends BitmapCoordinatesPaneRenderer {
    __empty() {
        return this._internal__data === null || this._internal__data._internal_visibleRange === null ||
            (this._internal__data._internal_lineType === undefined && !this._internal__data._internal_pointMarkersRadius);
    }
    constructor() {`,
  },
}

/** Each change by name, with its text per build. */
export const REPAINT_CHANGES = {
  'histogram columns': COLUMNS,
  'hidden last-value labels': HIDDEN_LABELS,
  'empty renderers': EMPTY_RENDERERS,
  'empty crosshair markers': EMPTY_MARKERS,
  'empty crosshair': EMPTY_CROSSHAIR,
  'hidden price lines': EMPTY_PRICE_LINE,
  'hidden lines': EMPTY_LINE,
}

const helpers = (f) =>
  `\nconst __sameColumns = (columns, data, ratio) => (${sameColumns.toString()})(columns, data, ratio, ${JSON.stringify(f)});` +
  `\nconst __stampColumns = (columns, data, ratio) => (${stampColumns.toString()})(columns, data, ratio, ${JSON.stringify(f)});\n`

/** The library's code with the changes above; throws where the code is not the expected one. */
export function patchRepaint(code, build) {
  let out = code
  for (const [name, builds] of Object.entries(REPAINT_CHANGES)) {
    const { from, to } = builds[build]
    const sites = out.split(from).length - 1
    if (sites !== 1) {
      throw new Error(`chart library: expected 1 site of the ${name} change in the ${build} build, found ${sites}; check tools/chartRepaint.mjs against this version`)
    }
    out = out.replace(from, () => to)
  }
  return out + helpers(COLUMNS[build].fields)
}

/** The one place the canvas helper package asks a canvas for its context at each repaint. */
const CONTEXT_SITE = {
  from: `    var context = binding.canvasElement.getContext('2d', contextOptions);
    if (context === null) {
        return null;
    }`,
  to: `    var context = __contextOf(binding.canvasElement, contextOptions);
    if (context === null) {
        return null;
    }`,
}

/** The 2D context of `canvas`, asked for once and kept in `contexts`; a canvas that gives none is asked again next time. */
export function contextOf(contexts, canvas, options) {
  let context = contexts.get(canvas)
  if (context === undefined) {
    context = canvas.getContext('2d', options)
    if (context !== null) contexts.set(canvas, context)
  }
  return context
}

/** The canvas helper package's rendering target code with each canvas's context kept; throws where the code is not the expected one. */
export function patchCanvasTarget(code) {
  const sites = code.split(CONTEXT_SITE.from).length - 1
  if (sites !== 1) {
    throw new Error(`canvas helper: expected 1 site of the context lookup, found ${sites}; check tools/chartRepaint.mjs against this version`)
  }
  return (
    code.replace(CONTEXT_SITE.from, () => CONTEXT_SITE.to) +
    `\nconst __contexts = new WeakMap();\nconst __contextOf = (canvas, options) => (${contextOf.toString()})(__contexts, canvas, options);\n`
  )
}
