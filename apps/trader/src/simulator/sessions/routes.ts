import { route, routeTable } from '@/core'

/** Simulator sessions: their life, speed, orders, positions and results. */
export const simulatorRoutes = routeTable({
  simulator: {
    listSessions: route('get', '/simulator/sessions'),
    getSession: route('get', '/simulator/sessions/{id}'),
    createSession: route('post', '/simulator/sessions'),
    deleteSession: route('delete', '/simulator/sessions/{id}'),
    runSession: route('post', '/simulator/sessions/{id}/run'),
    pauseSession: route('post', '/simulator/sessions/{id}/pause'),
    resumeSession: route('post', '/simulator/sessions/{id}/resume'),
    stopSession: route('post', '/simulator/sessions/{id}/stop'),
    getSpeed: route('get', '/simulator/sessions/{id}/speed'),
    changeSpeed: route('put', '/simulator/sessions/{id}/speed'),
    placeOrder: route('post', '/simulator/sessions/{id}/orders'),
    getOrders: route('get', '/simulator/sessions/{id}/orders'),
    getPositions: route('get', '/simulator/sessions/{id}/positions'),
    modifyPosition: route('put', '/simulator/sessions/{id}/positions/{positionId}'),
    closePosition: route('delete', '/simulator/sessions/{id}/positions/{positionId}'),
    getTrades: route('get', '/simulator/sessions/{id}/trades'),
    getMetrics: route('get', '/simulator/sessions/{id}/metrics'),
  },
})
