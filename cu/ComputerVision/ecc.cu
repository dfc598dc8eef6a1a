// Correlation-based image alignment (enhanced correlation coefficient).
//
// Each iteration warps the input, its gradients and a mask of ones into the
// template frame, forms the six-parameter Jacobian of the affine warp on the
// device, reduces it to a 6 x 6 Hessian with norm and dot reductions and
// solves the ECC update in closed form on the host.  Apart from the grid, the
// gradient and the Jacobian kernels, every step is a public operation or an
// image operator on the default stream; the reductions make the host wait.
#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "cvInternal.h"
#include "zorvcv.h"
#include "zorvInternals.h"
#include "zorval.h"
#include "zorvgt.h"
#include "zorvif.h"
#include "zorvis.h"

// XGrid = x and YGrid = y at every pixel; pitch in floats.
struct kernel_generate_coordinate_grid_32fc1 {
    float* XGrid;
    float* YGrid;
    int width, height, pitch;
    ZORV_PIXEL_KERNEL;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        const long long i = static_cast<long long>(y) * pitch + x;
        XGrid[i] = static_cast<float>(x);
        YGrid[i] = static_cast<float>(y);
    }
};

// Row y of dst holds six blocks of width columns: gx X, gy X, gx Y, gy Y, gx, gy.
// sstep: row pitch of the four sources in floats, dstep: of dst.
struct kernel_image_jacobian_affine_ECC {
    const float* src1;
    const float* src2;
    const float* src3;
    const float* src4;
    float* dst;
    int width, height, sstep, dstep;
    ZORV_PIXEL_KERNEL;
    ZORV_HD void operator()(const ZorvThread& t) const {
        const int x = t.x(), y = t.y();
        if (x >= width || y >= height) return;
        const long long s = static_cast<long long>(y) * sstep + x;
        const float gx = src1[s], gy = src2[s], X = src3[s], Y = src4[s];
        float* row = dst + static_cast<long long>(y) * dstep + x;
        const long long w = width;
        row[0] = gx * X;
        row[w] = gy * X;
        row[2 * w] = gx * Y;
        row[3 * w] = gy * Y;
        row[4 * w] = gx;
        row[5 * w] = gy;
    }
};

ZorvStatus zorv_generate_grid_32fc1(float* XGrid, float* YGrid, int width, int height, int pitch,
                                    zorvStream_t stream) {
    if (!XGrid || !YGrid) return ZORV_NULL_POINTER_ERROR;
    const dim3 block(16, 16, 1);
    return __zorvLaunch(__zorvGetGrid(width, height, block), block, stream,
                        kernel_generate_coordinate_grid_32fc1{XGrid, YGrid, width, height, pitch / 4});
}

inline ZorvStatus zorv_image_jacobian_affine_ECC(ZorvImage& src1, ZorvImage& src2, ZorvImage& src3, ZorvImage& src4,
                                                 ZorvImage& dst) {
    const int w = src1.width(), h = src1.height();
    const bool sameSize = w == src2.width() && h == src2.height() && w == src3.width() && h == src3.height() &&
                          w == src4.width() && h == src4.height();
    // The four sources are read at one pitch and dst must hold six blocks.
    const bool samePitch = src1.pitch() == src2.pitch() && src1.pitch() == src3.pitch() &&
                           src1.pitch() == src4.pitch();
    if (!sameSize || !samePitch || !dst.isInitialized() || dst.width() < 6LL * w || dst.height() < h)
        return ZORV_SIZE_ERROR;
    const dim3 block(16, 16, 1);
    ZORV_CV_TRY(__zorvLaunch(__zorvGetGrid(w, h, block), block, nullptr,
                              kernel_image_jacobian_affine_ECC{src1.ptr<float>(), src2.ptr<float>(),
                                                               src3.ptr<float>(), src4.ptr<float>(),
                                                               dst.ptr<float>(), w, h, src1.pitch() / 4,
                                                               dst.pitch() / 4}));
    return zorv::rt::deviceSynchronize() == zorv::rt::Error::Success ? ZORV_SUCCESS
                                                                      : ZORV_CUDA_KERNEL_EXECUTION_ERROR;
}

// Column block i of src1 against column block j of src2 (w columns each):
// with src1 and src2 of equal width (the Hessian) dst(i, j) is the dot of the
// two blocks; otherwise dst(0, i) is block i of src1 against src2.
ZorvStatus zorv_project_onto_jacobian_ECC(const ZorvImage& src1, const ZorvImage& src2, ZorvImage& dst) {
    using namespace zorv;
    if (!src1.isInitialized() || !src2.isInitialized() || !dst.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    if (src1.width() == src2.width()) {
        const int w = src2.width() / dst.width();
        ZorvImage mat(w, src1.height(), src1.type());
        ZorvImage mat2(w, src2.height(), src2.type());
        if (!mat.isInitialized() || !mat2.isInitialized()) return ZORV_MEM_ALLOC_ERR;
        for (int i = 0; i < dst.height(); ++i) {
            ZORV_CV_TRY(src1.copyTo(mat, ZorvPoint2D<int>(0, 0), ZorvRect(i * w, 0, w, src1.height()),
                                     ZorvStream(false)));
            ZorvScalar n;
            ZORV_CV_TRY(imageStatistics::norm(mat, n, ZorvStream(false)));
            ZORV_CV_TRY(dst.set(i, i, 0, static_cast<float>(n[0] * n[0])));
            for (int j = i + 1; j < dst.width(); ++j) {
                ZORV_CV_TRY(src2.copyTo(mat2, ZorvPoint2D<int>(0, 0), ZorvRect(j * w, 0, w, src2.height()),
                                         ZorvStream(false)));
                ZorvScalar d;
                ZORV_CV_TRY(arithmeticLogical::dot(mat, mat2, d, ZorvStream(false)));
                ZORV_CV_TRY(dst.set(j, i, 0, static_cast<float>(d[0])));
                ZORV_CV_TRY(dst.set(i, j, 0, static_cast<float>(d[0])));
            }
        }
    } else {
        const int w = src2.width();
        ZorvImage mat(w, src1.height(), src1.type());
        if (!mat.isInitialized()) return ZORV_MEM_ALLOC_ERR;
        for (int i = 0; i < dst.height(); ++i) {
            ZORV_CV_TRY(src1.copyTo(mat, ZorvPoint2D<int>(0, 0), ZorvRect(i * w, 0, w, src1.height()),
                                     ZorvStream(false)));
            ZorvScalar d;
            ZORV_CV_TRY(arithmeticLogical::dot(mat, src2, d, ZorvStream(false)));
            ZORV_CV_TRY(dst.set(0, i, 0, static_cast<float>(d[0])));
        }
    }
    return ZORV_SUCCESS;
}

// The six entries of a 1 x 6 float image, in one read.
inline ZorvStatus readVector6(const ZorvImage& v, double out[6]) {
    float f[6];
    if (zorv::rt::memcpy2D(f, sizeof(float), v.ptr(), v.pitch(), sizeof(float), 6,
                           zorv::rt::CopyKind::DeviceToHost) != zorv::rt::Error::Success)
        return ZORV_MEMCPY_D2H_ERROR;
    for (int k = 0; k < 6; ++k) out[k] = f[k];
    return ZORV_SUCCESS;
}

inline void zorv_update_warping_matrix_ECC_affine(double map_matrix[][3], const double update[6]) {
    map_matrix[0][0] += update[0];
    map_matrix[1][0] += update[1];
    map_matrix[0][1] += update[2];
    map_matrix[1][1] += update[3];
    map_matrix[0][2] += update[4];
    map_matrix[1][2] += update[5];
}

void initEye(double map[][3]) {
    map[0][0] = 1.0, map[0][1] = 0.0, map[0][2] = 0.0;
    map[1][0] = 0.0, map[1][1] = 1.0, map[1][2] = 0.0;
}

namespace {

bool allCreated(std::initializer_list<const ZorvImage*> images) {
    for (const ZorvImage* i : images)
        if (!i->isInitialized()) return false;
    return true;
}

}  // namespace

ZorvStatus zorv_ecc_8u_c1(ZorvImage& src, ZorvImage& dst, double map[][3], const int numberOfIterations,
                          const double termination_eps) {
    using namespace zorv;
    namespace al = zorv::arithmeticLogical;
    // The iteration reads both images and writes its updates into map.
    if (!src.isInitialized() || !dst.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    if (!map) return ZORV_NULL_POINTER_ERROR;
    const int ws = src.width(), hs = src.height();
    const int wd = dst.width(), hd = dst.height();

    // Every working image is created before any work: one that cannot be is
    // ZORV_MEM_ALLOC_ERR with the warp as the caller gave it.
    ZorvImage Xgrid(ws, hs, ZORV_32FC1), Ygrid(ws, hs, ZORV_32FC1);
    ZorvImage templateZM(ws, hs, ZORV_32FC1), templateFloat(ws, hs, ZORV_32FC1);
    ZorvImage imageFloat(wd, hd, ZORV_32FC1), imageWarped(ws, hs, ZORV_32FC1);
    ZorvImage imageMask(ws, hs, ZORV_8UC1), preMask(wd, hd, ZORV_8UC1), preMaskFloat(wd, hd, ZORV_32FC1);
    ZorvImage gradientX(wd, hd, ZORV_32FC1), gradientY(wd, hd, ZORV_32FC1);
    ZorvImage gradientXWarped(ws, hs, ZORV_32FC1), gradientYWarped(ws, hs, ZORV_32FC1);
    ZorvImage jacobian(6 * ws, hs, ZORV_32FC1), hessian(6, 6, ZORV_32FC1), hessianInv;
    ZorvImage imageProjection(1, 6, ZORV_32FC1), templateProjection(1, 6, ZORV_32FC1);
    ZorvImage imageProjectionHessian(1, 6, ZORV_32FC1), errorProjection(1, 6, ZORV_32FC1), deltaP(1, 6, ZORV_32FC1);
    ZorvImage error(ws, hs, ZORV_32FC1);
    if (!allCreated({&Xgrid, &Ygrid, &templateZM, &templateFloat, &imageFloat, &imageWarped, &imageMask, &preMask,
                     &preMaskFloat, &gradientX, &gradientY, &gradientXWarped, &gradientYWarped, &jacobian, &hessian,
                     &imageProjection, &templateProjection, &imageProjectionHessian, &errorProjection, &deltaP,
                     &error}))
        return ZORV_MEM_ALLOC_ERR;

    ZORV_CV_TRY(zorv_generate_grid_32fc1(Xgrid.ptr<float>(), Ygrid.ptr<float>(), ws, hs, Xgrid.pitch(), nullptr));
    ZORV_CV_TRY(cvinternal::fillBytes(preMask, 1));
    ZORV_CV_TRY(src.convertTo(templateFloat, ZORV_32FC1, 1.0f, 0.0f, ZorvStream(false)));

    ZORV_CV_TRY(preMask.convertTo(preMaskFloat, ZORV_32FC1, 1.0f, 0.0f, ZorvStream(false)));
    ZORV_CV_TRY(al::multiply(preMaskFloat, 0.5 / 0.95, preMaskFloat, ZorvStream(false)));
    ZORV_CV_TRY(al::round(preMaskFloat, preMaskFloat, ZorvStream(false)));
    ZORV_CV_TRY(preMaskFloat.convertTo(preMask, preMask.type(), 1.0f, 0.0f, ZorvStream(false)));

    ZORV_CV_TRY(dst.convertTo(imageFloat, ZORV_32FC1, 1.0f, 0.0f, ZorvStream(false)));

    ZORV_CV_TRY(imageFiltering::imageGradients(imageFloat, gradientX, gradientY, ZORV_GRADIENT_CENTRAL_DIFFERENCE,
                                                ZorvStream(false)));
    for (ZorvImage* g : {&gradientX, &gradientY}) {
        ZORV_CV_TRY(al::multiply(*g, 0.5, *g, ZorvStream(false)));
        ZORV_CV_TRY(al::multiply(*g, preMaskFloat, *g, ZorvStream(false)));
    }
    for (ZorvImage* v : {&hessian, &imageProjection, &templateProjection, &imageProjectionHessian, &errorProjection,
                         &deltaP})
        ZORV_CV_TRY(cvinternal::fillBytes(*v, 0));
    ZorvScalar imgMean, imgStd, tmpMean, tmpStd;

    if (numberOfIterations <= 0) return ZORV_SUCCESS;

    double rho = -1.0, last_rho = -termination_eps;
    for (int i = 1; i <= numberOfIterations && std::fabs(rho - last_rho) >= termination_eps; ++i) {
        // Template pixels that map outside the input stay 0.  The warps zero
        // their outputs without reporting a failed fill, so the zeros are
        // laid here, where a failure is seen.
        for (ZorvImage* w : {&imageWarped, &gradientXWarped, &gradientYWarped, &imageMask})
            ZORV_CV_TRY(cvinternal::fillBytes(*w, 0));
        ZORV_CV_TRY(geometryTransforms::warpAffineBack(imageFloat, imageWarped, map, ZORV_INTER_LINEAR,
                                                        ZorvStream(false)));
        ZORV_CV_TRY(geometryTransforms::warpAffineBack(gradientX, gradientXWarped, map, ZORV_INTER_LINEAR,
                                                        ZorvStream(false)));
        ZORV_CV_TRY(geometryTransforms::warpAffineBack(gradientY, gradientYWarped, map, ZORV_INTER_LINEAR,
                                                        ZorvStream(false)));
        ZORV_CV_TRY(geometryTransforms::warpAffineBack(preMask, imageMask, map, ZORV_INTER_NEAREST,
                                                        ZorvStream(false)));

        ZORV_CV_TRY(imageStatistics::meanStdDev(imageWarped, imgMean, imgStd, imageMask, ZorvStream(false)));
        ZORV_CV_TRY(imageStatistics::meanStdDev(templateFloat, tmpMean, tmpStd, imageMask, ZorvStream(false)));

        ZORV_CV_TRY(al::add(imageWarped, ZorvScalar(-imgMean[0], -imgMean[1], -imgMean[2], -imgMean[3]),
                             imageWarped, ZorvStream(false)));
        ZORV_CV_TRY(al::add(templateFloat, -tmpMean, templateZM, ZorvStream(false)));

        ZorvScalar rangeMin(1), rangeMax(255), nzCountS;
        ZORV_CV_TRY(imageStatistics::countInRange(imageMask, nzCountS, rangeMin, rangeMax, ZorvStream(false)));
        const double nzcount = static_cast<double>(static_cast<long long>(nzCountS[0]));

        const double tmpNorm = std::sqrt(nzcount * tmpStd[0] * tmpStd[0]);
        const double imgNorm = std::sqrt(nzcount * imgStd[0] * imgStd[0]);

        ZORV_CV_TRY(zorv_image_jacobian_affine_ECC(gradientXWarped, gradientYWarped, Xgrid, Ygrid, jacobian));
        ZORV_CV_TRY(zorv_project_onto_jacobian_ECC(jacobian, jacobian, hessian));

        // The inverse reads a packed 6 x 6 matrix.  A Hessian it cannot
        // invert (a template that constrains fewer than six parameters) ends
        // the iteration before the warp moves.
        ZorvImage hessian_cont(6, 6, 24, 32, 1);
        if (!hessian_cont.isInitialized()) return ZORV_MEM_ALLOC_ERR;
        if (rt::memcpy2D(hessian_cont.ptr(), 24, hessian.ptr(), hessian.pitch(), 24, 6,
                         rt::CopyKind::DeviceToDevice) != rt::Error::Success)
            return ZORV_MEMCPY_D2D_ERROR;
        ZORV_CV_TRY(al::invert(hessian_cont, hessianInv, ZorvStream(false)));

        ZorvScalar corrs;
        ZORV_CV_TRY(al::dot(templateZM, imageWarped, corrs, ZorvStream(false)));
        const double correlation = corrs[0];
        last_rho = rho;
        rho = correlation / (imgNorm * tmpNorm);

        ZORV_CV_TRY(zorv_project_onto_jacobian_ECC(jacobian, imageWarped, imageProjection));
        ZORV_CV_TRY(zorv_project_onto_jacobian_ECC(jacobian, templateZM, templateProjection));

        ZORV_CV_TRY(al::matMul(hessianInv, imageProjection, imageProjectionHessian, ZorvStream(false)));

        ZorvScalar dot_product;
        ZORV_CV_TRY(al::dot(imageProjection, imageProjectionHessian, dot_product, ZorvStream(false)));
        const double lambda_n = imgNorm * imgNorm - dot_product[0];
        ZORV_CV_TRY(al::dot(templateProjection, imageProjectionHessian, dot_product, ZorvStream(false)));
        const double lambda_d = correlation - dot_product[0];

        if (!std::isfinite(correlation) || !std::isfinite(lambda_n) || !std::isfinite(lambda_d))
            return ZORV_SINGULAR_MATRIX_ERROR;
        if (lambda_d <= 0.0) {
            std::printf(
                "The algorithm stopped before its convergence. The correlation is going to be minimized. Images "
                "may be uncorrelated or non-overlapped\n");
            std::fflush(stdout);
            return ZORV_UNKNOWN_ERROR;
        }

        const double lambda = lambda_n / lambda_d;
        if (!std::isfinite(lambda)) return ZORV_SINGULAR_MATRIX_ERROR;
        ZORV_CV_TRY(al::multiply(templateZM, lambda, error, ZorvStream(false)));
        ZORV_CV_TRY(al::subtract(error, imageWarped, error, ZorvStream(false)));

        ZORV_CV_TRY(zorv_project_onto_jacobian_ECC(jacobian, error, errorProjection));
        ZORV_CV_TRY(al::matMul(hessianInv, errorProjection, deltaP, ZorvStream(false)));

        double update[6];
        ZORV_CV_TRY(readVector6(deltaP, update));
        for (double u : update)
            if (!std::isfinite(u)) return ZORV_SINGULAR_MATRIX_ERROR;
        zorv_update_warping_matrix_ECC_affine(map, update);
    }
    return ZORV_SUCCESS;
}

namespace zorv {
namespace computerVision {

ZorvStatus findTransformECC(ZorvImage& templ, ZorvImage& input, Zorv64f t[][3], Zorv32s iterations,
                            Zorv64f epsilon, const ZorvStream& stream) {
    (void)stream;
    if (!input.isInitialized() || !templ.isInitialized()) return ZORV_IMAGE_NOT_INITIALIZED;
    if (input.type() != templ.type()) return ZORV_NOT_SUPPORTED_MODE_ERROR;
    if (templ.type() != ZORV_8UC1) return ZORV_TYPE_NOT_SUPPORTED_ERROR;
    return zorv_ecc_8u_c1(templ, input, t, iterations, epsilon);
}

}  // namespace computerVision
}  // namespace zorv
