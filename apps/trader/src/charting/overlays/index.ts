// Overlays drawn over the chart: trading sessions and the volume profile.
export {
  TradingSessionsOverlay,
  createTradingSessionsIndicator,
  computeSessionBoxes,
  DEFAULT_SESSIONS,
  type TradingSession,
  type TradingSessionsOptions,
  type SessionBox,
} from './TradingSessionsOverlay'
export {
  VolumeProfileOverlay,
  createVolumeProfileIndicator,
  computeVolumeProfile,
  type VolumeProfileOptions,
  type ProfileResult,
} from './VolumeProfileOverlay'
export type { DrawTarget, VisibleBar } from './overlayCommon'
