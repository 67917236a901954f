// Public surface of charting.
export * from './drawings'
export * from './chart'
export * from './indicators'
export * from './overlays'
export * from './lines'
export * from './toolbars'
export { INDICATOR_CATALOGUE, type IndicatorCatalogueEntry, type IndicatorCategory } from './catalogue'
export * from './templates'
export * from './sync'
export * from './minimap'
export * from './trade'

// The widgets charting brings to the workspace.
export { chartingWidgets } from './widgets'
